/*
 * Tests how the configuration panel loads a backup file for restore, checks it against the
 * controller and logs the results. It also covers points that have no value, the path check, the
 * backup count and when the start button is enabled. Each test builds a Panel that serves as the
 * panel's own host, with in-memory controls and settings, a recording log, and a session whose
 * controller is set directly rather than identified over a port. Load sets the assumed device and
 * the entered password before it calls LoadRestoreFile, so every file check runs against that
 * device.
 */
#include "ui/config_panel.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backup/backup_file.h"
#include "backup_fixtures.h"
#include "base/memory_settings.h"
#include "base/text_format.h"
#include "base/virtual_loop.h"
#include "fake_port.h"
#include "memory_controls.h"
#include "ui/category_list.h"

namespace tw {
namespace {

using test::ControllerInfo;
using Messages = std::vector<std::pair<int, std::wstring>>;

// The three refusals a restore file can draw; the cases below expect each one logged with code 2,
// in this order.
const wchar_t kModelText[] = L"Restoring database from different model not permitted";
const wchar_t kFutureText[] = L"Restoring database from future version not permitted";
const wchar_t kPasswordText[] = L"Restore operation disabled: password protected";

// A backup of model 163, database revision 3, with 0x2101 = 65531 (setpoints) and 0x2140
// (display) whose value is missing.
std::string BackupText() {
    ContractDocument doc;
    // The three numbers of ControllerInfo are platform, model and database revision, as the case
    // names below show; a fourth, where given, is the controller's password.
    LoadContractText(test::kSampleContract, doc, ControllerInfo(21, 163, 4));
    doc.model = 163;
    // The file claims revision 3, so a controller at revision 3 or 5 accepts it and one at 2 gets
    // the future-version message.
    doc.databaseRevision = 3;
    doc.points.at(0x2101).hasValue = true;
    doc.points.at(0x2101).value = 65531;
    // The point is marked as having a value but keeps its default 0, so the written text holds
    // "value" : "0" for this point only, since 0x2101 is written as 65531.
    doc.points.at(0x2140).hasValue = true;
    std::string text = BackupFileText(doc, ControllerInfo(21, 163, 4));
    std::string cut = "\"value\" : \"0\"";
    // Renaming the first "0" value key removes the value of 0x2140 from the file, which is what
    // gives the point no value when the file is read back.
    text.replace(text.find(cut), cut.size(), "\"x\" : \"\"");
    return text;
}

// The panel in a host of its own, with a session on no port: the controller is as the case
// assumes it.
struct Panel : ConfigPanelHost {
    // Files written by Write live here, and the folder's File builds full paths for files that do
    // not exist yet.
    test::TempFolder folder;
    test::RecordingLog log;
    MemoryControls controls;
    MemorySettings settings;
    QuietWindowServices services;
    VirtualLoop loop;
    test::FakeSerial serial;
    // The session is never connected; Assume sets its controller directly.
    ControllerSession session{SessionDeps(loop, serial, log)};
    Package package;
    // The password the host reports as typed by the user; 0 means none was given.
    std::uint32_t entered = 0;
    // Declared last because members are built in declaration order, so everything the panel
    // reaches through its host already exists when it is constructed.
    ConfigPanel panel{*this};

    Controls& Ctl() override { return controls; }
    Settings& Store() override { return settings; }
    WindowServices& Services() override { return services; }
    ControllerSession& Session() override { return session; }
    LogOutput& Log() override { return log; }
    const Package& HeldPackage() const override { return package; }
    std::uint32_t EnteredPassword() const override { return entered; }
    // Resolves the text id in the current language before storing it, so control texts are plain
    // strings the tests can compare.
    void SetControlText(int id, TextId text) override { controls.SetText(id, Text(text)); }
    void RefreshUploadButton() override {}
    void OnAlert(const SourceAlert&) override {}

    std::wstring Write(const char* name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed to the panel.
        std::ofstream(folder.path() / name, std::ios::binary) << text;
        return folder.File(name);
    }
    void Assume(const DeviceInfo& device, std::uint32_t password) {
        Controller known;
        known.device = device;
        session.AssumeController(known);
        entered = password;
    }
    RestoreFileResult Load(const std::wstring& path, const DeviceInfo& device,
                           std::uint32_t password = 0) {
        // The device and password must be in place first, because LoadRestoreFile checks the file
        // against them.
        Assume(device, password);
        return panel.LoadRestoreFile(path);
    }
};

TEST(ConfigPanelTest, RestoreFileTestsAndTheirMessages) {
    struct Case {
        const char* what;
        DeviceInfo device;
        std::uint32_t entered;
        Messages messages;
    };
    // Only an older database revision fails, so "newer controller" passes. In "all three", model
    // 1, revision 1 and password 7 with 8 entered fail every check, and the messages come out as
    // model, future, password.
    const Case cases[] = {
        {"match", ControllerInfo(21, 163, 3), 0, {}},
        {"newer controller", ControllerInfo(21, 163, 5), 0, {}},
        {"other model", ControllerInfo(21, 162, 3), 0, {{2, kModelText}}},
        {"older controller", ControllerInfo(21, 163, 2), 0, {{2, kFutureText}}},
        {"protected", ControllerInfo(21, 163, 3, 4166), 0, {{2, kPasswordText}}},
        {"password given", ControllerInfo(21, 163, 3, 4166), 4166, {}},
        {"unreadable password", ControllerInfo(21, 163, 3, 0xFFFFFFFF), 0, {{2, kPasswordText}}},
        {"all three",
         ControllerInfo(21, 1, 1, 7),
         8,
         {{2, kModelText}, {2, kFutureText}, {2, kPasswordText}}},
    };
    for (const Case& c : cases) {
        // A fresh panel per case keeps one case's log and document out of the next.
        Panel p;
        RestoreFileResult r = p.Load(p.Write("unit.zbk", BackupText()), c.device, c.entered);
        // A file that fails its checks is still opened and parsed; the checks only decide Passed
        // and the messages.
        EXPECT_TRUE(r.opened && r.parsed) << c.what;
        EXPECT_EQ(r.tests.Passed(), c.messages.empty()) << c.what;
        EXPECT_EQ(p.log.Messages(), c.messages) << c.what;
        // Every message is logged as two entries, its text and a line end, so "all three" leaves 6
        // entries.
        EXPECT_EQ(p.log.entries.size(), 2 * c.messages.size()) << c.what;  // each with its line end
    }
}

TEST(ConfigPanelTest, PointsWithoutAValueAreSetAsideAndNeverRestored) {
    Panel p;
    // Revision 4 is newer than the file's 3 and this controller has no password, so every check
    // passes.
    RestoreFileResult r = p.Load(p.Write("unit.zbk", BackupText()), ControllerInfo(21, 163, 4));
    ASSERT_TRUE(r.tests.Passed());
    // 0x2140 had no value, so it is moved out of points into pointsWithoutValue, keeping its id
    // and name.
    ASSERT_EQ(p.panel.restoreDocument.points.size(), 1u);
    EXPECT_EQ(p.panel.restoreDocument.points.at(0x2101).value, 65531);
    ASSERT_EQ(p.panel.restoreDocument.pointsWithoutValue.size(), 1u);
    EXPECT_EQ(p.panel.restoreDocument.pointsWithoutValue[0].id, 0x2140u);
    EXPECT_EQ(p.panel.restoreDocument.pointsWithoutValue[0].name, L"Backlight level");
    // The category list is refilled from the loaded file and holds two entries.
    EXPECT_EQ(p.controls.GetCount(ctl::kConfigCategories), 2);
}

TEST(ConfigPanelTest, UnreadableOrBrokenFiles) {
    Panel p;
    // A good file loaded first lets the failures below show whether they keep or drop the panel's
    // document.
    p.Load(p.Write("good.zbk", BackupText()), ControllerInfo(21, 163, 3));
    ASSERT_EQ(p.panel.restoreDocument.points.size(), 1u);

    // A missing file is not opened, gives a reason, leaves the earlier document in place and logs
    // nothing.
    RestoreFileResult missing = p.Load(p.folder.File("none.zbk"), ControllerInfo(21, 163, 3));
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.reason.empty());
    EXPECT_EQ(p.panel.restoreDocument.points.size(), 1u);  // unchanged
    EXPECT_TRUE(p.log.entries.empty());

    // The text is cut off after 13 characters, so the parser reports end of input at column 14.
    const std::wstring brokenPath = p.Write("broken.zbk", "{ \"device\" : ");
    RestoreFileResult broken = p.Load(brokenPath, ControllerInfo(21, 163, 3));
    EXPECT_TRUE(broken.opened);
    EXPECT_FALSE(broken.parsed);
    // Unlike a missing file, a file that opens but fails to parse clears the document and the
    // category list.
    EXPECT_TRUE(p.panel.restoreDocument.points.empty());
    EXPECT_EQ(p.log.Messages(),
              (Messages{{2, L"ERROR: " + brokenPath +
                                L" is not a backup file: syntax error at line 1, column 14 "
                                L"(unexpected end of input; expected '[', '{', or a literal)"}}));
    EXPECT_EQ(p.controls.GetCount(ctl::kConfigCategories), 0);
}

TEST(ConfigPanelTest, PathCheckAndBackupCount) {
    Panel p;
    // With an empty path the check fails; with false it accepts a file that does not exist yet,
    // and with true it demands that the file exist.
    EXPECT_FALSE(p.panel.CheckConfigPath(false));
    p.controls.SetText(ctl::kConfigPath, p.folder.File("new.zbk"));
    EXPECT_TRUE(p.panel.CheckConfigPath(false));
    EXPECT_FALSE(p.panel.CheckConfigPath(true));
    p.controls.SetText(ctl::kConfigPath, p.Write("old.zbk", "x"));
    EXPECT_TRUE(p.panel.CheckConfigPath(true));

    ContractDocument contract;
    // Filtering the sample contract for model 163 leaves two points, so the count is shown and the
    // start button is enabled.
    LoadContractText(test::kSampleContract, contract, ControllerInfo(21, 163, 4));
    p.panel.contract = contract;
    p.panel.ShowBackupCount();
    EXPECT_EQ(p.log.Messages(), (Messages{{0, L"2 points available for backup"}}));
    EXPECT_TRUE(p.controls.IsEnabled(ctl::kConfigGo));

    p.log.entries.clear();
    // Model 99 leaves no points, so the message changes to a warning and the start button is
    // disabled.
    LoadContractText(test::kSampleContract, contract, ControllerInfo(21, 99, 4));
    p.panel.contract = contract;
    p.panel.ShowBackupCount();
    EXPECT_EQ(p.log.Messages(), (Messages{{2, L"No points to backup"}}));
    EXPECT_FALSE(p.controls.IsEnabled(ctl::kConfigGo));
}

TEST(ConfigPanelTest, StartButtonNeedsACategoryAndAReadyDirection) {
    Panel p;
    ContractDocument contract;
    LoadContractText(test::kSampleContract, contract, ControllerInfo(21, 163, 3));
    const DeviceInfo device = ControllerInfo(21, 163, 3, 4166);
    // Sets the device with the given entered password, recomputes the start button and reports
    // whether it is enabled.
    auto enabled = [&](std::uint32_t entered) {
        p.Assume(device, entered);
        p.panel.UpdateStartButton();
        return p.controls.IsEnabled(ctl::kConfigGo);
    };
    p.panel.contract = contract;
    FillCategoryList(p.controls, contract, L"English");

    // To save, the button needs a selected category and a non-empty path; the file itself need not
    // exist.
    p.controls.SetChecked(ctl::kConfigSave, true);
    p.controls.SetText(ctl::kConfigPath, p.folder.File("new.zbk"));
    EXPECT_FALSE(enabled(0));  // no category
    SelectCategoriesFromOption(p.controls, L"*");
    EXPECT_TRUE(enabled(0));
    p.controls.SetText(ctl::kConfigPath, L"");
    EXPECT_FALSE(enabled(0));

    p.controls.SetChecked(ctl::kConfigSave, false);
    p.controls.SetChecked(ctl::kConfigRestore, true);
    std::wstring path = p.Write("unit.zbk", BackupText());
    // Loading the file refills the category list, so the selection is made again afterwards.
    p.Load(path, device, 4166);
    SelectCategoriesFromOption(p.controls, L"*");
    // To restore, the path must name an existing file.
    p.controls.SetText(ctl::kConfigPath, p.folder.File("none.zbk"));
    EXPECT_FALSE(enabled(4166));  // the file must exist
    p.controls.SetText(ctl::kConfigPath, path);
    EXPECT_TRUE(enabled(4166));
    // The same file is refused when the controller's password 4166 has not been entered.
    EXPECT_FALSE(enabled(0));  // protected controller
}

}  // namespace
}  // namespace tw
