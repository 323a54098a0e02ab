/*
 * Tests the standby picture group against in-memory controls, an in-memory settings store and a
 * recording log, with lambdas in place of the file dialog and the error box. Each test drives the
 * group through its handlers and then checks the radio buttons, the enabled controls, the stored
 * keys, the current choice and its preview. The fixture fills the list before every test. It also
 * keeps the empty standby picture, so "nothing chosen" can be told apart from a real picture. The
 * last test restores fresh groups from stored settings.
 */
#include "ui/standby_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/memory_settings.h"
#include "base/settings_keys.h"
#include "image_fixture.h"
#include "memory_controls.h"

namespace tw {
namespace {

using namespace standby_ids;
using test::BmpSpec;
using test::MakeBmp;
using test::Scratch;

using MapSettings = MemorySettings;

// A value of the group's settings key, or "<missing>".
std::wstring Stored(const Settings& settings, const std::wstring& name) {
    // value_or turns a missing key into a marker that can't be confused with a stored empty
    // string.
    return settings.Read(L"Settings", name).value_or(L"<missing>");
}

// Keeps each write as its level and resolved text, in order, so tests can check both the severity
// and the wording.
class RecordingLog : public LogOutput {
  public:
    void Write(int level, const TextRef& text) override {
        entries.push_back({level, text.Resolve()});
    }
    std::vector<std::pair<int, std::wstring>> entries;
};

class StandbyGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The dialog starts with "None" in effect and the rest of the group disabled.
        controls.SetChecked(kNone, true);
        for (int id : {kBrowse, kPath, kList}) controls.Enable(id, false);
        StandbyUi ui;
        // The file dialog stub records its title and answers with nextDialogAnswer; an empty
        // optional acts as a canceled dialog.
        ui.openFile = [this](const std::wstring& title, const std::wstring&) {
            dialogTitle = title;
            return nextDialogAnswer;
        };
        // Error boxes are recorded as "caption|text", in the order they are shown.
        ui.errorBox = [this](const std::wstring& caption, const std::wstring& text) {
            boxes.push_back(caption + L"|" + text);
        };
        group = std::make_unique<StandbyGroup>(controls, settings, log, ui);
        // The list is filled before each test, which is why the radio test can expect ten entries.
        group->FillList();
        // The group shows this picture when nothing is chosen, so PreviewIsEmpty compares against
        // it rather than against null.
        empty = EmptyStandbyPicture();
    }

    // A default BmpSpec gives a file the group accepts. The returned path is what goes into the
    // path field.
    std::wstring ValidFile() { return dir.Write("mine.bmp", MakeBmp({})); }
    bool PreviewIsEmpty() const {
        // Compares pixels rather than pointers, so any picture with the same empty content counts
        // as empty.
        return group->Preview() && empty && group->Preview()->pixels == empty->pixels;
    }

    Scratch dir;
    MemoryControls controls;
    MapSettings settings;
    RecordingLog log;
    std::optional<std::wstring> nextDialogAnswer;
    std::wstring dialogTitle;
    std::vector<std::wstring> boxes;
    std::unique_ptr<StandbyGroup> group;
    std::shared_ptr<const StandbyPicture> empty;
};

TEST_F(StandbyGroupTest, RadioButtonsSwitchControlsAndStoreTheOption) {
    ASSERT_EQ(controls.GetCount(kList), 10);
    EXPECT_EQ(controls.GetItemText(kList, 3), L"Blue gray background");

    struct Case {
        int id;
        bool browse, path, list;
        const wchar_t* option;
    } cases[] = {
        {kFromFile, true, true, false, L"1"},
        {kFromList, false, false, true, L"2"},
        {kNone, false, false, false, L"0"},
    };
    // Each radio click must check only its own button and enable only the controls of its mode. It
    // must also store the option number: 1 for from file, 2 for from list, 0 for none.
    for (const Case& c : cases) {
        EXPECT_TRUE(group->OnCommand(c.id, 0));
        for (int radio : {kNone, kFromFile, kFromList})
            EXPECT_EQ(controls.IsChecked(radio), radio == c.id);
        EXPECT_EQ(controls.IsEnabled(kBrowse), c.browse) << c.id;
        EXPECT_EQ(controls.IsEnabled(kPath), c.path) << c.id;
        EXPECT_EQ(controls.IsEnabled(kList), c.list) << c.id;
        EXPECT_EQ(Stored(settings, keys::kStandbyOptions), c.option);
        EXPECT_TRUE(PreviewIsEmpty()) << c.id;  // nothing chosen in any of them yet
        EXPECT_FALSE(group->HasChoice());
    }
    EXPECT_FALSE(group->OnCommand(kNone, 0x300));  // not a click
    // An id outside the group is not handled either.
    EXPECT_FALSE(group->OnCommand(999, 0));
}

TEST_F(StandbyGroupTest, BrowseAcceptsAValidFileOnly) {
    // File mode first, so the browse result goes into the path field.
    group->OnFromFile();
    // Canceled with an empty field: the note, and no refresh of the Upload button.
    EXPECT_FALSE(group->OnBrowse());
    EXPECT_EQ(dialogTitle, L"Custom Standby Image");
    // A cancel with an empty field writes two entries; the first is the info note at level 0.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0],
              std::make_pair(0, std::wstring(L"INFO: No Standby Image file was selected.")));

    std::wstring path = ValidFile();
    nextDialogAnswer = path;
    EXPECT_TRUE(group->OnBrowse());
    // An accepted file fills the path field and becomes the current choice as a file (fromResource
    // 0). It supplies the preview and is stored as the path.
    EXPECT_EQ(controls.GetText(kPath), path);
    EXPECT_EQ(group->Current().name, path);
    EXPECT_EQ(group->Current().fromResource, 0u);
    ASSERT_TRUE(group->Current().Picture());
    EXPECT_EQ(group->Preview(), group->Current().Picture());
    EXPECT_EQ(Stored(settings, keys::kStandbyPath), path);
    EXPECT_TRUE(group->HasChoice());
    EXPECT_EQ(group->CheckForUpload(), StandbyGroup::UploadCheck::Send);

    // A refused file is reported and the previous choice stays.
    nextDialogAnswer = dir.Write("bad.BMP", MakeBmp({}));
    log.entries.clear();
    EXPECT_TRUE(group->OnBrowse());
    ASSERT_EQ(log.entries.size(), 2u);
    // Level 2 for the format error, against level 0 for the info note.
    EXPECT_EQ(log.entries[0].first, 2);
    EXPECT_EQ(log.entries[0].second, Text(TextId::StandbyFormat));
    EXPECT_EQ(group->Current().name, path);
    EXPECT_EQ(Stored(settings, keys::kStandbyPath), path);

    // Canceled with a path in the field: nothing to say.
    nextDialogAnswer.reset();
    log.entries.clear();
    // This cancel returns true, unlike the first one, which had an empty field.
    EXPECT_TRUE(group->OnBrowse());
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(StandbyGroupTest, PathCheckEmptiesTheChoiceBeforeItValidates) {
    // The path is set before switching to file mode, so the switch itself loads that file as the
    // choice.
    controls.SetText(kPath, ValidFile());
    group->OnFromFile();
    EXPECT_FALSE(group->Current().name.empty());
    EXPECT_FALSE(PreviewIsEmpty());

    BmpSpec wide;
    wide.width = 320;
    // Only the width differs from ValidFile's spec, so a width of 320 alone gets the file refused.
    controls.SetText(kPath, dir.Write("wide.bmp", MakeBmp(wide)));
    group->OnCommand(kPath, 0x300);
    // The refusal appears as an error box captioned with the group's title, not as a log line.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(TextId::CustomStandbyImage) + L"|" + Text(TextId::StandbyFormat));
    // The earlier valid choice is gone as well: the choice is emptied before validation, not kept
    // on failure.
    EXPECT_TRUE(group->Current().name.empty());
    EXPECT_FALSE(group->HasChoice());

    // The file vanished since: at upload the check fails and says why.
    std::wstring gone = ValidFile();
    controls.SetText(kPath, gone);
    // The file is accepted while it exists. Removing it afterwards leaves a stale choice that only
    // CheckForUpload notices.
    group->OnPathChanged();
    std::filesystem::remove(std::filesystem::path(ToUtf8(gone)));
    log.entries.clear();
    EXPECT_EQ(group->CheckForUpload(), StandbyGroup::UploadCheck::Failed);
    // The failed check is logged at level 2, the same level as the format error.
    EXPECT_EQ(log.entries.at(0), std::make_pair(2, Text(TextId::FileCheckFailed)));

    // An emptied field leaves the note, only when the field itself changed.
    controls.SetText(kPath, L"");
    log.entries.clear();
    group->OnFromFile();
    // Switching mode with an empty field writes nothing; the note comes only from OnPathChanged.
    EXPECT_TRUE(log.entries.empty());
    group->OnPathChanged();
    EXPECT_EQ(log.entries.at(0), std::make_pair(0, Text(TextId::NoStandbyFileSelected)));
}

TEST_F(StandbyGroupTest, ListSelectionChoosesABuiltInPicture) {
    group->OnFromList();
    // List mode with no selection gives None and no picture, which is not the same as Failed.
    EXPECT_EQ(group->CheckForUpload(), StandbyGroup::UploadCheck::None);
    EXPECT_EQ(group->ChosenForUpload(), nullptr);

    // Index 8 is "Red background". The store keeps the item's display text, while Current().name
    // holds the entry's name.
    controls.SetCurSel(kList, 8);
    EXPECT_TRUE(group->OnCommand(kList, 1));
    const StandbyImage* entry = group->SelectedEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, L"STANDBYIMAGE_RED_BACKGROUND");
    EXPECT_EQ(group->Current().name, entry->name);
    // The preview is the entry's own picture object, not a copy.
    EXPECT_EQ(group->Preview(), entry->Picture());
    EXPECT_EQ(Stored(settings, keys::kStandbyImage), L"Red background");
    EXPECT_EQ(group->CheckForUpload(), StandbyGroup::UploadCheck::Send);

    ASSERT_EQ(group->ChosenForUpload(), entry);
    const std::wstring path = MakeStandbyTempFileName();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(ConvertStandbyImage(*entry, path));
    auto bytes = test::ReadAll(path);
    // The temporary file is removed before its size is checked, so a failed assertion leaves
    // nothing behind.
    std::filesystem::remove(std::filesystem::path(ToUtf8(path)));
    ASSERT_EQ(bytes.size(), 153606u);

    // Choosing "None" leaves the entry's picture alone.
    group->OnNone();
    EXPECT_TRUE(group->Current().name.empty());
    // The entry keeps its loaded picture after None empties the choice.
    EXPECT_TRUE(entry->Picture());
    EXPECT_EQ(group->ChosenForUpload(), nullptr);

    // With no list selection, entering list mode stores an empty text and shows the empty picture.
    controls.SetCurSel(kList, -1);
    group->OnFromList();
    EXPECT_EQ(Stored(settings, keys::kStandbyImage), L"");
    EXPECT_TRUE(PreviewIsEmpty());
}

// Each case builds a fresh group over fresh controls and a store that holds only the case's keys.
// FillList runs before RestoreSettings, giving the stored list text items to match. Option "0x1"
// restores file mode, so the option is read with the same prefix rules as other numbers. The list
// selection comes back even when the option picks file or none.
TEST_F(StandbyGroupTest, StartUpRestore) {
    std::wstring path = ValidFile();
    struct Case {
        std::wstring option, listText, path;
        int checked;
        int selection;
        std::wstring name;
    } cases[] = {
        // The list text matches without regard to case.
        {L"2", L"GREEN background 2", L"", kFromList, 7, L"STANDBYIMAGE_GREEN_BACKGROUND_2"},
        // A stored text that matches no entry: the list in effect with nothing chosen.
        {L"2", L"Purple background", L"", kFromList, -1, L""},
        {L"0x1", L"Red background", path, kFromFile, 8, path},
        // A path to a file that no longer exists is not put back.
        {L"1", L"", dir.Path("gone.bmp"), kFromFile, -1, L""},
        {L"0", L"Red background", path, kNone, 8, L""},
        {L"", L"", L"", kNone, -1, L""},
        // A number too long for its buffer reads as missing, however it would parse.
        {std::wstring(40, L'0') + L"1", L"Red background", path, kNone, 8, L""},
    };
    for (const Case& c : cases) {
        MemoryControls fresh;
        fresh.SetChecked(kNone, true);
        MapSettings stored;
        if (!c.option.empty()) stored.Write(L"Settings", keys::kStandbyOptions, c.option);
        if (!c.listText.empty()) stored.Write(L"Settings", keys::kStandbyImage, c.listText);
        if (!c.path.empty()) stored.Write(L"Settings", keys::kStandbyPath, c.path);
        StandbyGroup restored(fresh, stored, log, {});
        restored.FillList();
        restored.RestoreSettings();
        // The label joins the option and the list text, so each failure names its case.
        std::string label = ToUtf8(c.option + L"/" + c.listText);
        for (int radio : {kNone, kFromFile, kFromList})
            EXPECT_EQ(fresh.IsChecked(radio), radio == c.checked) << label;
        // The selection is restored whatever the option: the "0" case still selects index 8.
        EXPECT_EQ(fresh.GetCurSel(kList), c.selection) << label;
        EXPECT_EQ(restored.Current().name, c.name) << label;
        EXPECT_EQ(restored.HasChoice(), !c.name.empty()) << label;
        // No choice, no standby step (and no empty file sent in its place).
        if (c.name.empty()) {
            EXPECT_EQ(restored.ChosenForUpload(), nullptr) << label;
        }
    }
}

}  // namespace
}  // namespace tw
