// The settings helpers over any store, and the JSON file store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/file_settings.h"
#include "base/memory_settings.h"
#include "base/settings_keys.h"
#include "base/text_format.h"
#include "base/texts.h"
#include "test_paths.h"

namespace tw {
namespace {

// The base comes from the prefix, as in C: "0x" or "0X" means hex, a leading 0 means octal,
// anything else decimal. Parsing stops at the first character that is not a digit, so "12ab" gives
// 12, and text with no digits gives 0. For example, "0X1f" is 1*16+15 = 31 and "010" is 8.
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
    // A number that was never written reads as 0, not as a failure.
    MemorySettings empty;
    EXPECT_EQ(ReadStandbyOptions(empty), 0);
}

// Each row pairs a key with its reader and that reader's buffer length in characters. The lambdas
// bind the extra arguments, so every reader has the same shape for the loop.
TEST(SettingsKeys, ValuesLongerThanTheirLimitReadAsMissing) {
    using Reader = std::function<std::optional<std::wstring>(const Settings&)>;
    const struct {
        const wchar_t* subkey;
        const wchar_t* name;
        std::size_t limit;
        Reader read;
    } cases[] = {
        {keys::kSettings, keys::kZpk, 16383, ReadZpkPath},
        {keys::kSettings, keys::kLuaPath, 16383, ReadLuaPath},
        {keys::kSettings, keys::kStandbyPath, 16383, ReadStandbyPath},
        {keys::kSettings, keys::kStandbyImage, 16383, ReadStandbyImage},
        {keys::kSettings, keys::kLanguage, 63, ReadLanguage},
        {keys::kUpdates, L"release", 255,
         [](const Settings& s) { return ReadChosenUpdate(s, L"release"); }},
        {L"Entry", L"Use Lua", 15,
         [](const Settings& s) { return ReadUseValue(s, L"Entry", L"Use Lua"); }},
        {L"Entry", keys::kConfigDirection, 63,
         [](const Settings& s) { return ReadConfigDirection(s, L"Entry"); }},
        {L"Entry", keys::kConfigFile, 32767,
         [](const Settings& s) { return ReadConfigFile(s, L"Entry"); }},
        {L"Entry", keys::kCategories, 1023,
         [](const Settings& s) { return ReadCategories(s, L"Entry"); }},
    };
    // For each key there are three steps: nothing written reads as missing; limit-1 characters
    // come back whole; one more character reads as missing rather than cut short. For the
    // language, with a limit of 63, 62 x's come back and 63 read as missing.
    for (const auto& c : cases) {
        MemorySettings s;
        EXPECT_FALSE(c.read(s).has_value()) << ToUtf8(c.name);
        // The limit counts the terminator: one character less fits, whole.
        const std::wstring fits(c.limit - 1, L'x');
        s.Write(c.subkey, c.name, fits);
        EXPECT_EQ(c.read(s), fits) << ToUtf8(c.name);
        s.Write(c.subkey, c.name, fits + L"x");
        EXPECT_FALSE(c.read(s).has_value()) << ToUtf8(c.name);
    }
    // A number too long for its buffer is 0, however it would parse.
    MemorySettings s;
    // 29 zeros and a "2" make 30 characters, which fit and parse as 2. With 30 zeros the text is
    // 31 characters, too long, so it reads as 0.
    s.Write(keys::kSettings, keys::kStandbyOptions, std::wstring(29, L'0') + L"2");
    EXPECT_EQ(ReadStandbyOptions(s), 2);
    s.Write(keys::kSettings, keys::kStandbyOptions, std::wstring(30, L'0') + L"2");
    EXPECT_EQ(ReadStandbyOptions(s), 0);
}

// When the store refuses the write, the helper returns false and the value written earlier stays
// as it was.
TEST(SettingsKeys, WriteReportsFailure) {
    MemorySettings s;
    EXPECT_TRUE(WriteRegistryString(s, keys::kSettings, keys::kZpk, L"C:\\a.zpk"));
    s.FailWrites(true);
    EXPECT_FALSE(WriteRegistryString(s, keys::kSettings, keys::kZpk, L"C:\\b.zpk"));
    EXPECT_EQ(ReadZpkPath(s), L"C:\\a.zpk");
}

// Each test gets a folder of its own, named after the test under the build folder. The folder is
// cleared before and after the test, so files left by an earlier or crashed run cannot affect it.
class FileSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::path(test::BinaryDir()) / "settings-test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(FileSettingsTest, ValuesSurviveARestartAndLeaveNoTemporaryFile) {
    // None of these folders exist yet, so the first write has to create the whole chain.
    auto path = dir_ / "valtorin" / "tarnwick" / "settings.json";
    {
        // This store is destroyed at the end of the block, before the second one opens. The second
        // one can therefore see only what reached the file.
        FileSettings s(path);
        EXPECT_FALSE(s.Read(keys::kSettings, keys::kLanguage).has_value());
        EXPECT_TRUE(s.Write(keys::kSettings, keys::kLanguage, L"Français"));
        EXPECT_TRUE(s.Write(L"Updates", L"pkg", L"Mise à jour 1"));
        EXPECT_TRUE(s.Write(L"", L"root", L"r"));
        EXPECT_TRUE(s.Write(keys::kSettings, keys::kLanguage, L"Español"));
    }
    FileSettings again(path);
    EXPECT_EQ(again.Read(keys::kSettings, keys::kLanguage), L"Español");
    EXPECT_EQ(again.Read(L"Updates", L"pkg"), L"Mise à jour 1");
    EXPECT_EQ(again.Read(L"", L"root"), L"r");
    // The same name under another subkey is a different value, so it reads as missing.
    EXPECT_FALSE(again.Read(L"Updates", keys::kLanguage).has_value());
    // The lock file stays for the next process; no temporary file does.
    for (auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_TRUE(entry.path().filename() == "settings.json" ||
                    entry.path().filename() == "settings.json.lock")
            << entry.path();
}

// A file that does not parse, found at start or before a write, is set aside under a dated name
// and told once; the store starts afresh. One that cannot be read at all is never replaced.
TEST_F(FileSettingsTest, ADamagedFileIsSetAsideAndToldNeverOverwritten) {
    // This JSON is cut off partway through a string, so it cannot parse.
    const std::string broken = "{\"Settings\": {\"Package Password\": \"site-secr";
    auto path = dir_ / "settings.json";
    auto damage = [&] { std::ofstream(path, std::ios::binary) << broken; };
    // rfind with position 0 acts as a starts-with test on the set-aside name.
    auto asides = [&] {
        std::vector<std::filesystem::path> found;
        for (auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().filename().string().rfind("settings.json.broken-", 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    const struct {
        const char* name;
        bool damagedAtStart;
    } cases[] = {{"damaged before the run", true}, {"damaged during the run", false}};
    // The first case finds the damage when the store opens. The second finds it at the next write,
    // after the same store has already written successfully.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (c.damagedAtStart) damage();
        FileSettings s(path);
        if (!c.damagedAtStart) {
            EXPECT_TRUE(s.Write(keys::kSettings, keys::kLanguage, L"English"));
            damage();
        }
        EXPECT_TRUE(s.Write(keys::kSettings, keys::kLua, L"1"));
        const auto aside = asides();
        ASSERT_EQ(aside.size(), 1u);
        // settings.json.broken-YYYYMMDD-HHMMSS, holding what was there.
        const std::string name = aside[0].filename().string();
        // Only the length is compared, against a sample of the same shape, because the date and
        // time in the name depend on the clock.
        EXPECT_EQ(name.size(), std::string("settings.json.broken-20250101-120000").size()) << name;
        std::ifstream kept(aside[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), broken);
        // There is exactly one notice, which gives the original path and the set-aside path. Once
        // taken, it is not given again.
        const std::vector<std::wstring> notices = s.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], Format(Text(TextId::SettingsSetAside), FromUtf8(path.string()),
                                     FromUtf8(aside[0].string())));
        EXPECT_TRUE(s.TakeNotices().empty());
        // The reopened file holds only what was written after the set-aside. Language, written
        // before the damage, is gone because the store started afresh.
        FileSettings again(path);
        EXPECT_EQ(again.Read(keys::kSettings, keys::kLua), L"1");
        EXPECT_FALSE(again.Read(keys::kSettings, keys::kLanguage).has_value());
        EXPECT_TRUE(again.TakeNotices().empty());
    }

    std::filesystem::remove_all(dir_);
    // A folder where the file should be cannot be read as a file. The write fails, the folder is
    // left standing, and nothing is set aside.
    std::filesystem::create_directories(path);  // a folder where the file should be
    FileSettings s(path);
    EXPECT_FALSE(s.Write(keys::kSettings, keys::kLua, L"1"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(asides().empty());
}

TEST_F(FileSettingsTest, AFailedWriteIsNotKept) {
    std::filesystem::create_directories(dir_);
    auto blocker = dir_ / "file";
    std::ofstream(blocker) << "x";
    // One of the folders on the path is a regular file, so the folder cannot be created and no
    // write can succeed.
    FileSettings s(blocker / "settings.json");  // its folder can't be made
    EXPECT_FALSE(WriteRegistryString(s, keys::kSettings, keys::kLua, L"1"));
    // A write that failed does not stay in memory either: reading it back gives nothing.
    EXPECT_FALSE(s.Read(keys::kSettings, keys::kLua).has_value());
}

}  // namespace
}  // namespace tw
