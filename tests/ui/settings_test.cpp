// The settings helpers over any store, and the JSON file store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_settings.h"
#include "base/memory_settings.h"
#include "base/settings_keys.h"
#include "package/components.h"
#include "test_paths.h"

namespace tw {
namespace {

// Each case writes its text under the Lua key of a fresh store and reads it back through
// ReadLuaChoice. A 0x or 0X prefix reads as hexadecimal ("0X1f" gives 31), and a leading 0 reads
// as octal ("010" gives 8). Parsing stops at the first character outside the base ("12ab" gives
// 12). Text with no leading digits gives 0, and so does an empty value.
TEST(SettingsKeys, NumbersTakeTheirBaseFromTheirPrefix) {
    const struct {
        const wchar_t* text;
        std::int32_t value;
    } cases[] = {{L"1", 1},   {L"0x1", 1},   {L"0X1f", 31}, {L"010", 8}, {L"0", 0},
                 {L"-2", -2}, {L"12ab", 12}, {L"abc", 0},   {L"", 0}};
    for (const auto& c : cases) {
        MemorySettings s;
        s.Write(keys::kSettings, keys::kLua, c.text);
        EXPECT_EQ(ReadLuaChoice(s), c.value) << c.text;
    }
    MemorySettings empty;
    // A key that was never written also reads as 0, here through ReadStandbyOptions.
    EXPECT_EQ(ReadStandbyOptions(empty), 0);
}

TEST(SettingsKeys, ValuesLongerThanTheirLimitReadAsMissing) {
    MemorySettings s;
    // kLimitLanguage - 1 characters is the longest value that still reads back. A value of exactly
    // kLimitLanguage characters reads as missing rather than cut short.
    s.Write(keys::kSettings, keys::kLanguage, std::wstring(keys::kLimitLanguage - 1, L'x'));
    EXPECT_TRUE(ReadLanguage(s).has_value());
    s.Write(keys::kSettings, keys::kLanguage, std::wstring(keys::kLimitLanguage, L'x'));
    EXPECT_FALSE(ReadLanguage(s).has_value());
    s.Write(L"Entry", kComponents[kStepLua].useSetting, L"Yes");
    EXPECT_EQ(ReadUseValue(s, L"Entry", kComponents[kStepLua].useSetting), L"Yes");
    // ReadUseValue looks only in the section it is given, so the same name under another section
    // is missing.
    EXPECT_FALSE(ReadUseValue(s, L"Other", kComponents[kStepLua].useSetting).has_value());
}

// WriteRegistryString turns the store's result into 0 on success and -1 on failure. A failed write
// leaves the earlier value in place, as ReadZpkPath shows.
TEST(SettingsKeys, WriteReportsFailureAsMinusOne) {
    MemorySettings s;
    EXPECT_EQ(WriteRegistryString(s, keys::kSettings, keys::kZpk, L"C:\\a.zpk"), 0);
    s.FailWrites(true);
    EXPECT_EQ(WriteRegistryString(s, keys::kSettings, keys::kZpk, L"C:\\b.zpk"), -1);
    EXPECT_EQ(ReadZpkPath(s), L"C:\\a.zpk");
}

class FileSettingsTest : public ::testing::Test {
  protected:
    // Each test gets its own folder under the build directory, named after the test and emptied
    // first, so one run never sees another's files.
    void SetUp() override {
        dir_ = std::filesystem::path(test::BinaryDir()) / "ui-settings-test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(FileSettingsTest, ValuesSurviveARestartAndLeaveNoTemporaryFile) {
    // Neither nested folder exists yet, so the first write has to create them.
    auto path = dir_ / "valtorin" / "tarnwick" / "settings.json";
    {
        // This store goes out of scope at the closing brace, so the second store below sees only
        // what reached the disk.
        FileSettings s(path);
        EXPECT_FALSE(s.Read(keys::kSettings, keys::kLanguage).has_value());
        EXPECT_TRUE(s.Write(keys::kSettings, keys::kLanguage, L"Français"));
        EXPECT_TRUE(s.Write(L"Updates", L"pkg", L"Mise à jour 1"));
        // An empty section name is stored and read like any other section.
        EXPECT_TRUE(s.Write(L"", L"root", L"r"));
        // Writing an existing key replaces its value; the reread below finds the second language.
        EXPECT_TRUE(s.Write(keys::kSettings, keys::kLanguage, L"Español"));
    }
    FileSettings again(path);
    EXPECT_EQ(again.Read(keys::kSettings, keys::kLanguage), L"Español");
    EXPECT_EQ(again.Read(L"Updates", L"pkg"), L"Mise à jour 1");
    EXPECT_EQ(again.Read(L"", L"root"), L"r");
    EXPECT_FALSE(again.Read(L"Updates", keys::kLanguage).has_value());
    // Only settings.json is left in its folder, so no temporary file from the writes remains.
    for (auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(FileSettingsTest, ACorruptFileStartsEmptyAndIsReplacedWhole) {
    auto path = dir_ / "settings.json";
    std::filesystem::create_directories(dir_);
    // The JSON is cut off inside a string, so the file can't be parsed.
    std::ofstream(path) << "{\"Settings\": {\"Language\": \"Engl";
    FileSettings s(path);
    EXPECT_FALSE(s.Read(keys::kSettings, keys::kLanguage).has_value());
    EXPECT_TRUE(s.Write(keys::kSettings, keys::kLua, L"1"));
    // A new store reads the rewritten file back, so the replacement must parse as a whole.
    EXPECT_EQ(FileSettings(path).Read(keys::kSettings, keys::kLua), L"1");
}

TEST_F(FileSettingsTest, AFailedWriteIsNotKept) {
    std::filesystem::create_directories(dir_);
    auto blocker = dir_ / "file";
    std::ofstream(blocker) << "x";
    // A plain file stands where the settings folder would go, so every write fails.
    FileSettings s(blocker / "settings.json");  // its folder can't be made
    EXPECT_EQ(WriteRegistryString(s, keys::kSettings, keys::kLua, L"1"), -1);
    // The refused value isn't kept in memory either, so reads agree with the file.
    EXPECT_FALSE(s.Read(keys::kSettings, keys::kLua).has_value());
}

}  // namespace
}  // namespace tw
