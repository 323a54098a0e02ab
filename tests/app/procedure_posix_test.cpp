// The procedures as the command line and the window start them, from a real package made by
// the ZIP tools (Linux only: the package helpers run them).
#include <gtest/gtest.h>

#include <fstream>

#include "app/command_line_run.h"
#include "backup/backup_file.h"
#include "backup/json_text.h"
#include "backup_fixtures.h"
#include "base/memory_settings.h"
#include "base/settings_keys.h"
#include "package_fixtures.h"
#include "procedure_fixtures.h"
#include "protocol/identify_machine.h"

namespace tw {
namespace {

using test::Count;
using test::SimProfile;

std::string Catalog() {
    // Two versions for the same platform and model (21,163) sharing one firmware file. Only A52
    // names a backup contract, and PanelTest relies on that when it selects "LineA 5.1.0".
    return "[Product_Lists]\nList_1=LineA\n[LineA]\nVersion_1=A52\nVersion_2=A51\n"
           "[A52]\nPlatform_Model_1=21,163\nLabel=LineA 5.2.0\nFirmware=lineA/app.bin\n"
           "BackupRestoreContract=lineA/contract.json\n"
           "[A51]\nPlatform_Model_1=21,163\nLabel=LineA 5.1.0\nFirmware=lineA/app.bin\n";
}

std::wstring MakePackage(const test::TempFolder& dir) {
    std::string path = test::MakeCatalogPackage(
        dir.path().string(), Catalog(),
        {{"lineA/app.bin", "firmware"}, {"lineA/contract.json", test::kSimContract}});
    return FromUtf8(path);
}

// A backup file for the controller `device` holding `values`; a point given no value is
// written without one.
void WriteBackupFile(const std::wstring& path, std::uint32_t model, std::uint32_t dbRevision,
                     const std::map<std::uint32_t, std::optional<std::uint16_t>>& values) {
    // The contract is loaded for controller (21,163,3). The model and database revision passed in
    // then replace the document's own, so a file can claim model 162 or revision 4.
    DeviceInfo device = test::ControllerInfo(21, 163, 3);
    ContractDocument doc;
    ASSERT_TRUE(LoadContractText(test::kSimContract, doc, device));
    // Points not named in values are erased, and the loop continues from the iterator erase
    // returns.
    for (auto it = doc.points.begin(); it != doc.points.end();) {
        auto v = values.find(it->first);
        if (v == values.end()) {
            it = doc.points.erase(it);
            continue;
        }
        // A point given std::nullopt is kept with hasValue false and value 0.
        it->second.hasValue = v->second.has_value();
        it->second.value = v->second.value_or(0);
        ++it;
    }
    doc.model = model;
    doc.databaseRevision = dbRevision;
    nlohmann::json json = BackupDocumentJson(doc, device);
    // The writer leaves points without a value out; a file edited by hand may still hold them.
    for (const auto& [id, v] : values)
        if (!v)
            json["device"]["db_points"].push_back({{"id", ToUtf8(Format(L"0x%04X", id))},
                                                   {"name", {{"English", "No value"}}},
                                                   {"type", "UINT8"},
                                                   {"model_numbers", {"163"}},
                                                   {"platforms", {"21"}},
                                                   {"category_groups", {"display"}},
                                                   {"added_in_db_rev", "1"}});
    std::ofstream(std::filesystem::path(path), std::ios::binary) << StyledJsonText(json);
}

struct CommandLine {
    VirtualLoop loop;
    std::unique_ptr<sim::InProcessLink> link;
    MemorySettings settings;
    test::CaptureLog log;

    // Each Run builds a fresh simulated controller on the same virtual loop and forces the port
    // name to the simulator's.
    int Run(const sim::Profile& profile, CommandLineOptions options) {
        link = std::make_unique<sim::InProcessLink>(loop, profile);
        link->Start();
        options.port = L"SIM";
        return RunCommandLineJob(options, loop, *link, settings, log);
    }
    const sim::Summary& Summary() { return link->controller().summary(); }
};

class ArchiveRun : public ::testing::Test {
  protected:
    void SetUp() override {
        package = MakePackage(dir);
        ASSERT_FALSE(package.empty());
    }
    CommandLineOptions Options() {
        CommandLineOptions o;
        o.package = package;
        return o;
    }
    test::TempFolder dir;
    std::wstring package;
};

// The four points are saved, and 0x2103 is stored as 65531, the unsigned form of the controller's
// -5. The port must be closed when the run ends.
TEST_F(ArchiveRun, BackupOfAllGroupsEndsWithZeroAndClosedPort) {
    CommandLine run;
    CommandLineOptions o = Options();
    o.backupFile = dir.File("all.zbk");
    o.groups = L"*";
    EXPECT_EQ(run.Run(SimProfile(), o), 0) << run.log.Utf8();
    EXPECT_NE(run.log.text.find(L"4 point(s) saved"), std::wstring::npos) << run.log.Utf8();
    EXPECT_FALSE(run.link->portOpen());
    std::ifstream in(std::filesystem::path(*o.backupFile));
    ContractDocument file;
    ASSERT_TRUE(LoadContractDocument(in, file, test::ControllerInfo(21, 163, 3)));
    EXPECT_EQ(file.points.at(0x2103).value, 65531);
}

TEST_F(ArchiveRun, RestoreWithPasswordWritesTheFileTwiceAndListsPointsWithoutValue) {
    const std::wstring file = dir.File("in.zbk");
    WriteBackupFile(file, 163, 3, {{0x2101, 100}, {0x2103, 65000}, {0x2104, std::nullopt}});
    sim::Profile p = SimProfile();
    // The option below gives the password in hex: 0x1046 is 4166, matching the profile.
    p.password = 4166;
    CommandLine run;
    CommandLineOptions o = Options();
    o.restoreFile = file;
    o.groups = L"set,disp";
    o.password = L"0x1046";
    EXPECT_EQ(run.Run(p, o), 0) << run.log.Utf8();
    std::vector<std::uint16_t> written;
    for (const auto& w : run.Summary().pointWrites) written.push_back(w.address);
    // Each of the two points with a value is written, then both again. 0x2104 has no value, so it
    // is only listed.
    EXPECT_EQ(written, (std::vector<std::uint16_t>{0x2101, 0x2103, 0x2101, 0x2103}));
    EXPECT_EQ(run.link->controller().profile().points.at(0x2101), 100);
    EXPECT_NE(run.log.text.find(L"[b]0x2104: No value (no value)[/b]\r\n"
                                L"[b]Restore procedure finished[/b]"),
              std::wstring::npos)
        << run.log.Utf8();
    EXPECT_FALSE(run.link->portOpen());
}

// Every case uses a fresh run, must return -1, must write no point and must leave the port closed.
TEST_F(ArchiveRun, RunsThatMustNotStartEndWithMinusOne) {
    const std::wstring good = dir.File("good.zbk"), otherModel = dir.File("model.zbk"),
                       newer = dir.File("newer.zbk"), noValues = dir.File("novalue.zbk");
    WriteBackupFile(good, 163, 3, {{0x2101, 1}});
    WriteBackupFile(otherModel, 162, 3, {{0x2101, 1}});
    WriteBackupFile(newer, 163, 4, {{0x2101, 1}});
    WriteBackupFile(noValues, 163, 3, {{0x2104, std::nullopt}});
    // The parent folder "missing" does not exist, so the file cannot be created.
    const std::wstring unwritable = (dir.path() / "missing" / "x.zbk").wstring();
    struct Case {
        const char* what;
        std::optional<std::wstring> backup, restore, groups, password;
        std::uint16_t controllerPassword;
        std::wstring message;
        bool preview = false;
    } cases[] = {
        {"no -g", dir.File("b.zbk"), std::nullopt, std::nullopt, std::nullopt, 0,
         L"-g OPTION IS REQUIRED"},
        {"empty -b", L"", std::nullopt, L"*", std::nullopt, 0,
         L"[b]ERROR: Backup file  cannot be written: "},
        {"no -g, restore", std::nullopt, good, std::nullopt, std::nullopt, 0, L"-g OPTION"},
        {"-g matches nothing", dir.File("b.zbk"), std::nullopt, L"Heat", std::nullopt, 0,
         L"NO CATEGORY MATCHES 'Heat'"},
        {"other model", std::nullopt, otherModel, L"*", std::nullopt, 0,
         L"[b]Restoring database from different model not permitted[/b]"},
        {"newer database", std::nullopt, newer, L"*", std::nullopt, 0,
         L"[b]Restoring database from future version not permitted[/b]"},
        {"protected", std::nullopt, good, L"*", std::nullopt, 4166,
         L"[b]Restore operation disabled: password protected[/b]"},
        {"wrong password", std::nullopt, good, L"*", L"4165", 4166, L"password protected"},
        {"only points without value", std::nullopt, noValues, L"*", std::nullopt, 0,
         L"HOLDS NO VALUE"},
        // A preview refuses what its restore would refuse.
        {"other model, preview", std::nullopt, otherModel, L"*", std::nullopt, 0,
         L"[b]Restoring database from different model not permitted[/b]", true},
        {"protected, preview", std::nullopt, good, L"*", std::nullopt, 4166,
         L"[b]Restore operation disabled: password protected[/b]", true},
    };
    for (const Case& c : cases) {
        sim::Profile p = SimProfile();
        p.password = c.controllerPassword;
        CommandLine run;
        CommandLineOptions o = Options();
        o.backupFile = c.backup;
        o.restoreFile = c.restore;
        o.groups = c.groups;
        o.password = c.password;
        o.preview = c.preview;
        EXPECT_EQ(run.Run(p, o), -1) << c.what;
        EXPECT_NE(run.log.text.find(c.message), std::wstring::npos) << c.what << run.log.Utf8();
        EXPECT_TRUE(run.Summary().pointWrites.empty()) << c.what;
        EXPECT_FALSE(run.link->portOpen()) << c.what;
    }

    // A backup whose file cannot be written is refused before anything is asked of the
    // controller.
    CommandLine run;
    CommandLineOptions o = Options();
    o.backupFile = unwritable;
    o.groups = L"*";
    EXPECT_EQ(run.Run(SimProfile(), o), -1);
    EXPECT_NE(run.log.text.find(L"[b]ERROR: Backup file " + unwritable +
                                L" cannot be created in the folder " +
                                (dir.path() / "missing").wstring() + L": "),
              std::wstring::npos)
        << run.log.Utf8();
    EXPECT_EQ(run.link->controller().transcript().Bytes(sim::Transcript::Direction::ToDevice), "");
}

// The lines of the log that name a point the restore would change.
std::vector<std::wstring> ChangeLines(const std::wstring& log) {
    std::vector<std::wstring> lines;
    // Splits on CRLF, so a last line without CRLF is never examined. A change line is recognised
    // by "): controller ".
    for (std::size_t at = 0, end; (end = log.find(L"\r\n", at)) != std::wstring::npos;
         at = end + 2) {
        const std::wstring line = log.substr(at, end - at);
        if (line.find(L"): controller ") != std::wstring::npos) lines.push_back(line);
    }
    return lines;
}

// A preview reads the points its restore would write and lists those the controller holds
// otherwise; no write frame goes out, whatever it finds.
TEST_F(ArchiveRun, PreviewListsExactlyThePointsTheRestoreWouldChange) {
    const std::wstring file = dir.File("preview.zbk");
    // The controller holds 0x2100 = 1, 0x2101 = 4166, 0x2103 = 65531 (-5), 0x2105 = 30.
    WriteBackupFile(
        file, 163, 3,
        {{0x2100, 2}, {0x2101, 4166}, {0x2103, 65000}, {0x2105, 30}, {0x2104, std::nullopt}});
    const std::wstring units = L"Display units (0x2100): controller 1, file 2";
    const std::wstring offset =
        L"Setpoint offset (0x2103): controller 65531 (-5), file 65000 (-536)";
    const std::wstring noValue = L"[b]0x2104: No value (no value)[/b]";
    struct Case {
        const wchar_t* groups;
        std::optional<std::uint16_t> readRefused;
        std::vector<std::wstring> changes;
        std::vector<std::wstring> said;  // besides the changes, in this order
        int exit;
    } cases[] = {
        {L"*",
         std::nullopt,
         {units, offset},
         {noValue,
          L"[b]Restore preview: 2 of 4 selected point(s) would change; nothing was "
          L"written[/b]"},
         0},
        {L"set",
         std::nullopt,
         {offset},
         {L"[b]Restore preview: 1 of 2 selected point(s) would change; nothing was written[/b]"},
         0},
        {L"disp",
         std::nullopt,
         {units},
         {noValue, L"[b]Restore preview: 1 of 2 selected point(s) would change"},
         0},
        // A point the controller will not give may or may not change: the preview says so and
        // fails.
        {L"*",
         0x2100,
         {offset},
         {L"[b]ERROR 2 RECEIVED REQUESTING POINT 0x2100 (Display units)[/b]",
          L"[b]ERROR: 1 point(s) could not be read from the controller",
          L"[b]Restore preview: 1 of 4 selected point(s) would change"},
         -1},
    };
    for (const Case& c : cases) {
        const std::string what = ToUtf8(c.groups) + (c.readRefused ? " refused" : "");
        sim::Profile p = SimProfile();
        // The refusal's 2 is the error number that the expected log line reports for 0x2100.
        if (c.readRefused) p.refusals.push_back({*c.readRefused, true, false, 2, 0});
        const auto before = p.points;
        CommandLine run;
        CommandLineOptions o = Options();
        o.restoreFile = file;
        o.groups = c.groups;
        o.preview = true;
        EXPECT_EQ(run.Run(p, o), c.exit) << what << run.log.Utf8();
        EXPECT_EQ(ChangeLines(run.log.text), c.changes) << what << run.log.Utf8();
        // Each expected text is searched for after the previous match, so their order is checked
        // too.
        std::size_t at = 0;
        for (const std::wstring& text : c.said) {
            at = run.log.text.find(text, at);
            EXPECT_NE(at, std::wstring::npos) << what << ": " << ToUtf8(text) << run.log.Utf8();
        }
        const std::string sent =
            run.link->controller().transcript().Bytes(sim::Transcript::Direction::ToDevice);
        EXPECT_EQ(sent.find("#00100006"), std::string::npos) << what;
        EXPECT_TRUE(run.Summary().pointWrites.empty()) << what;
        // The simulated controller's points must be exactly as before the preview.
        EXPECT_EQ(run.link->controller().profile().points, before) << what;
        EXPECT_FALSE(run.link->portOpen()) << what;
    }
}

// The window: a package opened on an identified controller, then an update entry selected.
class PanelTest : public ArchiveRun {
  protected:
    // Connects and identifies first, because the package is opened against the identified
    // controller; it must load fully.
    void Open(const sim::Profile& profile) {
        ASSERT_TRUE(test::ConnectAndIdentify(f, profile));
        f.wnd->Updates().Held().Choose(package);
        ASSERT_EQ(f.wnd->Updates().Held().OpenPackage(f.wnd->Updates().Context(),
                                                      f.wnd->Updates().Held().Path()),
                  OpenResult::Loaded);
    }
    // Selects the entry by exact label and then sends the list's command, as the window would
    // receive it.
    void Select(const std::wstring& label) {
        f.controls.SetCurSel(ctl::kUpdatesList,
                             f.controls.FindStringExact(ctl::kUpdatesList, label));
        f.wnd->OnCommand(ctl::kUpdatesList, 1);
    }
    void Click(int id) { f.wnd->OnCommand(id, 0); }
    bool Selected(const wchar_t* item) {
        return f.controls.IsSelected(ctl::kConfigCategories,
                                     f.controls.FindStringExact(ctl::kConfigCategories, item));
    }
    test::SimFixture f;
};

// Settings are stored under the update's label: direction, file and a space-terminated category
// list. Selecting the entry restores all of them. A save of "display" alone then reads 2 points.
// Selecting A51, which has no contract, disables every configuration control and empties the
// category list.
TEST_F(PanelTest, StoredSaveChoicesComeBackAndAnEntryWithoutContractDisablesThePanel) {
    const std::wstring path = dir.File("stored.zbk");
    f.settings.Write(test::kSampleUpdateLabel, keys::kConfigDirection, L"Save");
    f.settings.Write(test::kSampleUpdateLabel, keys::kConfigFile, path);
    f.settings.Write(test::kSampleUpdateLabel, keys::kCategories, L"display ");
    Open(SimProfile());
    f.log.text.clear();
    Select(test::kSampleUpdateLabel);
    EXPECT_TRUE(f.controls.IsChecked(ctl::kConfigSave));
    EXPECT_FALSE(f.controls.IsChecked(ctl::kConfigNoChange));
    EXPECT_EQ(f.controls.GetText(ctl::kConfigGo), L"&Save");
    EXPECT_EQ(f.controls.GetText(ctl::kConfigPath), path);
    EXPECT_NE(f.log.text.find(L"4 points available for backup"), std::wstring::npos);
    EXPECT_TRUE(Selected(L"Display"));
    EXPECT_FALSE(Selected(L"Setpoints"));
    EXPECT_TRUE(f.controls.IsEnabled(ctl::kConfigGo));

    // Going: the panel is locked while the points are read, and given back at the end.
    Click(ctl::kConfigGo);
    // While the backup runs, the category list is locked.
    EXPECT_FALSE(f.controls.IsEnabled(ctl::kConfigCategories));
    // Runs the virtual loop until the session is idle, with 60000 ms of virtual time as the limit.
    ASSERT_TRUE(f.loop.RunUntil(
        [&] { return f.wnd->Session().Idle(); }, 60000));
    EXPECT_NE(f.log.text.find(L"2 point(s) saved"), std::wstring::npos) << f.log.Utf8();
    EXPECT_TRUE(f.controls.IsEnabled(ctl::kConfigCategories));
    EXPECT_TRUE(f.controls.IsEnabled(ctl::kConfigGo));

    Select(L"LineA 5.1.0");
    for (int id : {ctl::kConfigGroup, ctl::kConfigNoChange, ctl::kConfigRestore, ctl::kConfigSave,
                   ctl::kConfigBrowse, ctl::kConfigPath, ctl::kConfigSelectAll,
                   ctl::kConfigCategories, ctl::kConfigGo})
        EXPECT_FALSE(f.controls.IsEnabled(id)) << id;
    EXPECT_EQ(f.controls.GetCount(ctl::kConfigCategories), 0);
}

// Save with no path cannot start and stores nothing. Once a path is typed, clicking Save stores
// the direction and both categories. The backup then runs, and the restore writes 8 times: the 4
// points with a value, each twice.
TEST_F(PanelTest, SaveThenRestoreFromThePanel) {
    Open(SimProfile());
    Select(test::kSampleUpdateLabel);
    EXPECT_TRUE(f.controls.IsChecked(ctl::kConfigNoChange));
    EXPECT_FALSE(f.controls.IsEnabled(ctl::kConfigGo));

    // Save: no path yet, so nothing can start and nothing is stored.
    Click(ctl::kConfigSave);
    f.controls.SetChecked(ctl::kConfigSelectAll, true);
    Click(ctl::kConfigSelectAll);
    EXPECT_FALSE(f.controls.IsEnabled(ctl::kConfigGo));
    EXPECT_FALSE(f.settings.Read(test::kSampleUpdateLabel, keys::kConfigDirection));
    const std::wstring path = dir.File("panel.zbk");
    f.controls.SetText(ctl::kConfigPath, path);
    Click(ctl::kConfigSave);
    EXPECT_EQ(f.settings.Read(test::kSampleUpdateLabel, keys::kConfigDirection), L"Save");
    EXPECT_EQ(f.settings.Read(test::kSampleUpdateLabel, keys::kCategories), L"display setpoints ");
    ASSERT_TRUE(f.controls.IsEnabled(ctl::kConfigGo));
    Click(ctl::kConfigGo);
    ASSERT_TRUE(f.loop.RunUntil(
        [&] { return f.wnd->Session().Idle(); }, 60000));
    // Only the backup machine starts over: identification keeps its final state, so the next
    // byte from the controller starts no new identification.
    EXPECT_EQ(f.wnd->Session().Identify().State(), IdentifyMachine::IdDone);
    Click(ctl::kConfigRestore);
    EXPECT_EQ(f.settings.Read(test::kSampleUpdateLabel, keys::kConfigDirection), L"Restore");
    EXPECT_EQ(f.controls.GetText(ctl::kConfigGo), L"&Restore");
    ASSERT_TRUE(f.controls.IsEnabled(ctl::kConfigGo)) << f.log.Utf8();
    Click(ctl::kConfigGo);
    ASSERT_TRUE(f.loop.RunUntil(
        [&] { return f.wnd->Session().Idle(); }, 60000));
    EXPECT_EQ(f.Summary().pointWrites.size(), 8u);
    EXPECT_EQ(Count(f.log.text, L"Restore procedure finished"), 1u);
    EXPECT_EQ(f.wnd->Session().Identify().State(), IdentifyMachine::IdDone);
    // Input from the controller now starts nothing (no new platform request).
    const std::size_t logged = f.log.text.size();
    f.wnd->Session().Dispatch(MachineEvent::DataAvailable);
    f.loop.RunFor(1000);
    EXPECT_EQ(f.wnd->Session().Identify().State(), IdentifyMachine::IdDone);
    EXPECT_EQ(f.log.text.size(), logged) << f.log.Utf8();
}

// The password check comes first: a protected controller is refused before the file is looked at.
// Once the password is entered, the file's model 162 against the controller's 163 refuses it
// instead. Each refusal writes exactly one line and leaves Go disabled.
TEST_F(PanelTest, RestoreIsRefusedForAProtectedControllerOrAnotherModelsFile) {
    const std::wstring otherModel = dir.File("model.zbk");
    WriteBackupFile(otherModel, 162, 3, {{0x2101, 1}});
    f.settings.Write(test::kSampleUpdateLabel, keys::kConfigFile, otherModel);
    f.settings.Write(test::kSampleUpdateLabel, keys::kCategories, L"setpoints ");
    sim::Profile p = SimProfile();
    p.password = 4166;
    Open(p);
    Select(test::kSampleUpdateLabel);
    f.log.text.clear();
    Click(ctl::kConfigRestore);
    EXPECT_EQ(f.log.text, L"[b]Restore operation disabled: password protected[/b]\r\n");
    EXPECT_FALSE(f.controls.IsEnabled(ctl::kConfigGo));

    // With the right password the file's model is what stops it.
    f.wnd->EnterPassword(4166);
    f.log.text.clear();
    Click(ctl::kConfigRestore);
    EXPECT_EQ(f.log.text, L"[b]Restoring database from different model not permitted[/b]\r\n");
    EXPECT_FALSE(f.controls.IsEnabled(ctl::kConfigGo));
}

}  // namespace
}  // namespace tw
