// The backup and restore engines against the simulated controller, in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/backup_machine.h"
#include "backup/restore_machine.h"
#include "backup_fixtures.h"
#include "procedure_fixtures.h"

namespace tw {
namespace {

using test::Count;
using test::RestoreDoc;
using test::SimFixture;
using test::Writes;
using WriteList = std::vector<std::pair<std::uint16_t, int>>;

// A run is over once its finish line appears in the log; the restore line carries [b] tags and the
// backup line does not.
const std::wstring kRestoreDone = L"[b]Restore procedure finished[/b]\r\n";
const std::wstring kBackupDone = L"Backup procedure finished\r\n";

// Loads `doc` as the backup file, selects every category (or none) and presses the start button.
void StartRestore(SimFixture& f, const ContractDocument& doc, bool selectAll = true) {
    ConfigPanel& b = f.wnd->Config();
    // Sets the document directly instead of loading a file, and fills the category list from it so
    // the selection covers its categories.
    b.restoreDocument = doc;
    FillCategoryList(f.controls, b.restoreDocument, L"English");
    // With selectAll false no category is selected, so nothing in the document is chosen for
    // writing.
    SelectAllCategories(f.controls, selectAll);
    f.controls.SetChecked(ctl::kConfigRestore, true);
    f.wnd->OnCommand(ctl::kConfigGo, 0);
}

bool RunToEnd(SimFixture& f, const std::wstring& done) {
    // Waits up to 600 seconds of virtual time for the finish line.
    return f.loop.RunUntil([&] { return f.log.text.find(done) != std::wstring::npos; }, 600000);
}

TEST(RestoreEngine, BusyPointIsRetriedSilentlyAndEverythingIsWrittenTwice) {
    SimFixture f;
    sim::Profile p = test::SimProfile();
    p.refusals.push_back({0x2102, false, true, 6, 1});
    ASSERT_TRUE(test::ConnectAndIdentify(f, p));
    StartRestore(f, RestoreDoc({{0x2101, 100}, {0x2102, 200}, {0x2103, 300}}));
    ASSERT_TRUE(RunToEnd(f, kRestoreDone)) << f.log.Utf8();
    // The first pass writes all three points, and 0x2102 is answered with 6. A retry pass writes
    // 0x2102 alone and it succeeds; then the second cycle writes all three again, 7 writes in all.
    EXPECT_EQ(Writes(f.Summary()), (WriteList{{0x2101, 0},
                                              {0x2102, 6},
                                              {0x2103, 0},
                                              {0x2102, 0},
                                              {0x2101, 0},
                                              {0x2102, 0},
                                              {0x2103, 0}}));
    EXPECT_EQ(f.Summary().pointWrites[0].value, 100);
    EXPECT_EQ(f.Device().profile().points.at(0x2103), 300);
    // Error 6 is retried without any ERROR line, and exactly one retry pass is logged.
    EXPECT_EQ(Count(f.log.text, L"Retrying failed configuration point-settings, pass 1\r\n"), 1u);
    EXPECT_EQ(Count(f.log.text, L"ERROR"), 0u);
    // Back to idle, panel given back.
    EXPECT_TRUE(f.wnd->Session().Idle());
    // After finishing, the session is idle and the restore machine is back at BuildQueue, ready
    // for another run.
    EXPECT_EQ(f.wnd->Config().Restore().State(), RestoreMachine::BuildQueue);
}

TEST(RestoreEngine, PointsAlwaysRefusedUseUpThePassesOfBothCycles) {
    SimFixture f;
    sim::Profile p = test::SimProfile();
    for (std::uint16_t a : {0x2101, 0x2102, 0x2103}) p.refusals.push_back({a, false, true, 4, 0});
    ASSERT_TRUE(test::ConnectAndIdentify(f, p));
    StartRestore(f, RestoreDoc({{0x2101, 1}, {0x2102, 2}, {0x2103, 3}}));
    ASSERT_TRUE(RunToEnd(f, kRestoreDone)) << f.log.Utf8();
    // Cycle 1: the first pass and three retry passes; cycle 2 starts with passCount 4 and
    // gives up after its first pass.
    EXPECT_EQ(f.Summary().pointWrites.size(), 15u);
    // Error 4 is logged on every refused write, so 0x2102 draws 4 lines in cycle 1 and 1 in cycle
    // 2.
    EXPECT_EQ(Count(f.log.text, L"[b]ERROR 4 RECEIVED SETTING POINT 0x2102 (Point 2102)[/b]\r\n"),
              5u);
    for (const wchar_t* pass : {L"pass 1\r\n", L"pass 2\r\n", L"pass 3\r\n"})
        EXPECT_EQ(Count(f.log.text, pass), 1u) << pass;
    EXPECT_EQ(Count(f.log.text, L"pass 4"), 0u);
    const std::wstring report =
        L"[b]The following 3 point(s) could not be restored:[/b]\r\n"
        L"[b]0x2101: Point 2101[/b]\r\n[b]0x2102: Point 2102[/b]\r\n[b]0x2103: Point 2103[/b]\r\n";
    // The list of unrestored points is printed at the end of each cycle, and the second one
    // directly before the finish line.
    EXPECT_EQ(Count(f.log.text, report), 2u);
    EXPECT_EQ(Count(f.log.text, report + kRestoreDone), 1u);
}

TEST(RestoreEngine, SinglePointAlwaysBusyGetsOneRetryPassAndNoErrorLine) {
    SimFixture f;
    sim::Profile p = test::SimProfile();
    p.refusals.push_back({0x2101, false, true, 6, 0});
    ASSERT_TRUE(test::ConnectAndIdentify(f, p));
    StartRestore(f, RestoreDoc({{0x2101, 5}}));
    ASSERT_TRUE(RunToEnd(f, kRestoreDone)) << f.log.Utf8();
    // A first pass and one retry pass in cycle 1, then one pass in cycle 2, give 3 writes; a
    // single point gets no second retry pass.
    EXPECT_EQ(f.Summary().pointWrites.size(), 3u);
    EXPECT_EQ(Count(f.log.text, L"pass 1\r\n"), 1u);
    EXPECT_EQ(Count(f.log.text, L"pass 2"), 0u);
    EXPECT_EQ(Count(f.log.text, L"ERROR"), 0u);
    EXPECT_EQ(Count(f.log.text, L"[b]0x2101: Point 2101[/b]\r\n"), 2u);
}

TEST(RestoreEngine, NothingSelectedOrNoValueWritesNothing) {
    SimFixture f;
    ASSERT_TRUE(test::ConnectAndIdentify(f, test::SimProfile()));
    StartRestore(f, RestoreDoc({{0x2101, 5}, {0x2102, 6}}), false);
    ASSERT_TRUE(RunToEnd(f, kRestoreDone)) << f.log.Utf8();
    // With no category selected the restore still runs to its finish line but writes nothing.
    EXPECT_TRUE(f.Summary().pointWrites.empty());

    // A point the file holds no value for is listed at the end, never written as 0.
    ContractDocument doc = RestoreDoc({{0x2101, 5}, {0x2102, 6}});
    // Moves 0x2102 into pointsWithoutValue, as loading a file without its value would.
    doc.pointsWithoutValue.push_back(doc.points.at(0x2102));
    doc.pointsWithoutValue.back().hasValue = false;
    doc.points.erase(0x2102);
    // Clearing the log lets the search below see only the second run.
    f.log.text.clear();
    StartRestore(f, doc);
    ASSERT_TRUE(RunToEnd(f, kRestoreDone)) << f.log.Utf8();
    // Only 0x2101 is written, once in each cycle.
    EXPECT_EQ(Writes(f.Summary()), (WriteList{{0x2101, 0}, {0x2101, 0}}));
    EXPECT_NE(f.log.text.find(L"[b]The following 1 point(s) could not be restored:[/b]\r\n"
                              L"[b]0x2102: Point 2102 (no value)[/b]\r\n" +
                              kRestoreDone),
              std::wstring::npos)
        << f.log.Utf8();
}

// A restore cut short after some writes says, once, how far it came; one that finished says
// nothing of the kind.
TEST(RestoreEngine, PortLostMidRestoreSaysOnceHowFarItCame) {
    const std::wstring partly =
        L"[b]The controller is partly restored: 2 of 3 point(s) written[/b]";
    SimFixture f;
    sim::Profile p = test::SimProfile();
    // The third point gets no reply, which holds the restore in AwaitReply after two points are
    // written.
    p.faults.noReplyAddresses = {0x2103};
    ASSERT_TRUE(test::ConnectAndIdentify(f, p));
    StartRestore(f, RestoreDoc({{0x2101, 1}, {0x2102, 2}, {0x2103, 3}}));
    // Two points taken, the third awaiting the reply that never comes.
    const RestoreMachine& machine = f.wnd->Config().Restore();
    ASSERT_TRUE(f.loop.RunUntil(
        [&] {
            // One point left in the queue while awaiting a reply means the first two have been
            // written.
            return machine.Queue().size() == 1 && machine.State() == RestoreMachine::AwaitReply;
        },
        60000));
    f.wnd->Session().Disconnect();
    // Disconnecting twice shows that the partial-restore line is written only once.
    f.wnd->Session().Disconnect();
    EXPECT_EQ(Count(f.log.text, partly), 1u) << f.log.Utf8();

    SimFixture done;
    ASSERT_TRUE(test::ConnectAndIdentify(done, test::SimProfile()));
    StartRestore(done, RestoreDoc({{0x2101, 1}}));
    ASSERT_TRUE(RunToEnd(done, kRestoreDone)) << done.log.Utf8();
    // A restore that ran to its end and is then disconnected must not report a partial restore.
    done.wnd->Session().Disconnect();
    EXPECT_EQ(Count(done.log.text, L"partly restored"), 0u) << done.log.Utf8();
}

// Contract loaded for the connected controller, categories chosen, path set, start pressed.
void StartBackup(SimFixture& f, const std::wstring& path, bool onlySetpoints = false) {
    ConfigPanel& b = f.wnd->Config();
    // Filters the contract for the controller the session identified, so only its points are
    // offered.
    ASSERT_TRUE(LoadContractText(test::kSimContract, b.contract, f.wnd->Session().Known().device));
    FillCategoryList(f.controls, b.contract, L"English");
    // With onlySetpoints, only the Setpoints category is selected, by its exact list text.
    if (onlySetpoints)
        f.controls.SetSelected(ctl::kConfigCategories,
                               f.controls.FindStringExact(ctl::kConfigCategories, L"Setpoints"),
                               true);
    else
        SelectAllCategories(f.controls, true);
    f.controls.SetChecked(ctl::kConfigSave, true);
    f.controls.SetText(ctl::kConfigPath, path);
    f.wnd->OnCommand(ctl::kConfigGo, 0);
}

ContractDocument ReadBackupFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Reads the whole file into the string through its buffer.
    text << in.rdbuf();
    ContractDocument doc;
    DeviceInfo any;  // the filter does not matter: every point of the file is of the controller
    any.platform = 21;
    any.model = 163;
    any.databaseVersion = 3;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(LoadContractText(text.str(), doc, any));
    return doc;
}

TEST(BackupEngine, FileHoldsTheControllersValues) {
    test::TempFolder dir;
    SimFixture f;
    ASSERT_TRUE(test::ConnectAndIdentify(f, test::SimProfile()));
    StartBackup(f, dir.File("all.zbk"));
    ASSERT_TRUE(RunToEnd(f, kBackupDone)) << f.log.Utf8();
    // All four of the simulator's points are read and saved.
    EXPECT_NE(f.log.text.find(L"Backup procedure finished\r\n4 point(s) saved\r\n"),
              std::wstring::npos)
        << f.log.Utf8();
    ContractDocument file = ReadBackupFile(dir.path() / "all.zbk");
    EXPECT_EQ(file.model, 163u);
    EXPECT_EQ(file.databaseRevision, 3u);
    EXPECT_EQ(file.contractVersion, L"2.0");
    ASSERT_EQ(file.points.size(), 4u);
    for (const auto& [id, point] : file.points) {
        EXPECT_TRUE(point.hasValue);
        // Each saved value matches the value the simulated controller holds for that point.
        EXPECT_EQ(point.value, f.Device().profile().points.at(static_cast<std::uint16_t>(id)))
            << std::hex << id;
    }
    EXPECT_TRUE(f.wnd->Session().Idle());
    // Once finished, the session is idle and the backup machine has emptied its document.
    EXPECT_TRUE(f.wnd->Config().Backup().Document().points.empty());
}

TEST(BackupEngine, RefusedReadIsReportedAndLeftOut) {
    test::TempFolder dir;
    SimFixture f;
    sim::Profile p = test::SimProfile();
    // Reads of 0x2103 are refused with error 4, which the case expects as an ERROR line naming the
    // point.
    p.refusals.push_back({0x2103, true, false, 4, 0});
    ASSERT_TRUE(test::ConnectAndIdentify(f, p));
    StartBackup(f, dir.File("some.zbk"), true);
    ASSERT_TRUE(RunToEnd(f, kBackupDone)) << f.log.Utf8();
    EXPECT_NE(f.log.text.find(L"[b]ERROR 4 RECEIVED REQUESTING POINT 0x2103 (Setpoint offset)[/b]"),
              std::wstring::npos);
    EXPECT_NE(f.log.text.find(L"1 point(s) saved"), std::wstring::npos);
    ContractDocument file = ReadBackupFile(dir.path() / "some.zbk");
    // Of the two Setpoints points, only 0x2101 was read, so the file holds just that point.
    ASSERT_EQ(file.points.size(), 1u);
    EXPECT_EQ(file.points.at(0x2101).value, 4166);
}

TEST(BackupEngine, SilentControllerIsAskedAgainEveryTenSeconds) {
    test::TempFolder dir;
    SimFixture f;
    sim::Profile p = test::SimProfile();
    // 0x2100 never answers, so the backup waits on its first request.
    p.faults.noReplyAddresses = {0x2100};
    ASSERT_TRUE(test::ConnectAndIdentify(f, p));
    StartBackup(f, dir.File("never.zbk"));
    auto unanswered = [&] {
        return Count(FromUtf8(f.Device().transcript().Text()), L"frame left unanswered");
    };
    // One unanswered frame just before 10 seconds, a second just after, and 5 after 40 seconds:
    // one at the start and one every 10 seconds.
    f.loop.RunFor(9990);
    EXPECT_EQ(unanswered(), 1u);
    f.loop.RunFor(20);
    EXPECT_EQ(unanswered(), 2u);
    f.loop.RunFor(30000);
    EXPECT_EQ(unanswered(), 5u);
    EXPECT_EQ(f.wnd->Config().Backup().State(), BackupMachine::AwaitReply);
    // A backup that never receives its reply stays in AwaitReply and creates no file.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(BackupEngine, UnwritableFileIsReportedWithPathAndReason) {
    test::TempFolder dir;
    SimFixture f;
    ASSERT_TRUE(test::ConnectAndIdentify(f, test::SimProfile()));
    // The folder "missing" does not exist, so the file cannot be created in it.
    const std::wstring path = (dir.path() / "missing" / "x.zbk").wstring();
    StartBackup(f, path);
    ASSERT_TRUE(RunToEnd(f, kBackupDone)) << f.log.Utf8();
    EXPECT_NE(
        f.log.text.find(L"[b]ERROR: Backup file " + path + L" cannot be created in the folder " +
                        (dir.path() / "missing").wstring() + L": "),
        std::wstring::npos)
        << f.log.Utf8();
    // The run still ends with its finish line, but no count of saved points is logged and the
    // session returns to idle.
    EXPECT_EQ(f.log.text.find(L"saved"), std::wstring::npos);
    EXPECT_TRUE(f.wnd->Session().Idle());
}

}  // namespace
}  // namespace tw
