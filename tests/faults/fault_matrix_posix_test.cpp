// Command-line jobs against a misbehaving controller, in virtual time: every line or device
// fault must end the run with a clear message within a bound, and never leave a file on the
// controller that differs from its source or a backup file with wrong values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>
#include <vector>

#include "backup/backup_file.h"
#include "fault_jobs.h"

namespace tw {
namespace {

using test::Firmware;
using test::Fonts;
using test::Job;
using test::Outcome;
using test::RunJob;
using FaultMatrix = test::FaultJobs;

struct FaultCase {
    const char* name;
    Job job;
    std::function<void(sim::Profile&)> fault;
    int code;                 // expected exit code
    const char* message;      // expected in the output
    int completeFiles = -1;   // files the controller must have taken whole (-1: any)
    bool portSearch = false;  // the periodic port search of the native Windows console
    std::uint64_t endsByMs = test::kBoundMs;  // virtual time by which the run has ended
};

sim::ByteFault Bytes(sim::ByteFault::Direction d, sim::ByteFault::Action a, double rate,
                     std::int64_t at = -1, std::uint32_t delayMs = 0) {
    sim::ByteFault f;
    f.direction = d;
    f.action = a;
    f.rate = rate;
    f.atTransferByte = at;
    f.delayMs = delayMs;
    return f;
}

using D = sim::ByteFault::Direction;
using A = sim::ByteFault::Action;

// A file the controller took must be its source, byte for byte.
void ExpectFilesIntact(const Outcome& r, const char* name) {
    for (const sim::ReceivedFile& f : r.summary.files) {
        const std::string data(f.data.begin(), f.data.end());
        if (f.name == "app.bin")
            EXPECT_TRUE(data == Firmware()) << name << ": firmware differs";
        else if (f.name == "fonts.bin" || f.name == "boot.bin")  // the package's boot.bin too
            EXPECT_TRUE(data == Fonts()) << name << ": " << f.name << " differs";
        else
            ADD_FAILURE() << name << ": unexpected file " << f.name;
    }
}

// A backup file, when one was written, holds the controller's values; a failed backup leaves
// none behind.
void ExpectBackupSound(const Outcome& r, const std::wstring& path, const char* name) {
    std::ifstream in{std::filesystem::path(path)};
    if (!in) return;
    EXPECT_EQ(r.code, 0) << name << ": backup file left by a failed run";
    ContractDocument doc;
    ASSERT_TRUE(LoadContractDocument(in, doc, test::ControllerInfo(21, 163, 3))) << name;
    for (const auto& [id, point] : doc.points) {
        if (point.hasValue) {
            EXPECT_EQ(point.value, r.points.at(id)) << name << " " << id;
        }
    }
}

// A restore writes only the values of the file.
void ExpectRestoreSound(const Outcome& r, const char* name) {
    const sim::Profile clean = test::SimProfile();
    for (const sim::PointWrite& w : r.summary.pointWrites)
        EXPECT_EQ(w.value, clean.points.at(w.address)) << name << " " << w.address;
}

void RunMatrix(const std::vector<FaultCase>& cases) {
    std::uint64_t longest = 0;
    for (const FaultCase& c : cases) {
        sim::Profile profile = test::SimProfile();
        profile.faults.seed = 7;
        c.fault(profile);
        CommandLineOptions options = FaultMatrix::Options(c.job);
        std::filesystem::remove(std::filesystem::path(FaultMatrix::Dir().File("out.zbk")));
        const Outcome r = RunJob(profile, options, c.portSearch);
        longest = std::max(longest, r.endMs);
        if (r.code == test::kHung) {
            ADD_FAILURE() << c.name << ": still running after " << test::kBoundMs << " ms\n"
                          << r.log;
            continue;
        }
        test::ExpectGolden(r, c.name);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << c.name << "\n" << r.log;
        EXPECT_FALSE(r.portOpen) << c.name;
        EXPECT_LE(r.endMs, c.endsByMs) << c.name;
        ExpectFilesIntact(r, c.name);
        if (c.completeFiles >= 0) {
            EXPECT_EQ(static_cast<int>(r.summary.files.size()), c.completeFiles) << c.name;
        }
        if (c.job == Job::Backup) ExpectBackupSound(r, FaultMatrix::Dir().File("out.zbk"), c.name);
        if (c.job == Job::Restore) ExpectRestoreSound(r, c.name);
    }
    std::printf("longest run: %llu ms of virtual time\n", static_cast<unsigned long long>(longest));
}

TEST_F(FaultMatrix, EveryFaultEndsCleanlyWithinTheBound) {
    const char* kOk = "File-transfer succeeded";
    const char* kDevice = "File-transfer canceled by device";
    const char* kUser = "File-transfer canceled by user";
    const char* kDone = "All updates performed, done.";
    const char* kSaved = "Backup procedure finished";
    const char* kRestored = "Restore procedure finished";
    auto rate = [](D d, A a, double r) {
        return [=](sim::Profile& p) { p.faults.bytes.push_back(Bytes(d, a, r)); };
    };
    const std::vector<FaultCase> cases = {
        // Transfers: line noise is repaired by retransmission.
        {"clean", Job::UpdateTwo, [](sim::Profile&) {}, 0, kOk, 2},
        // The minibootloader's "1" restarts the controller: its port going is no loss.
        {"clean with the bootloader", Job::UpdateBootloader, [](sim::Profile&) {}, 0, kDone, 2},
        {"drop to device", Job::UpdateOne, rate(D::Received, A::Drop, 0.002), 0, kOk, 1},
        {"corrupt to device", Job::UpdateOne, rate(D::Received, A::Corrupt, 0.002), 0, kOk, 1},
        {"drop from device", Job::UpdateOne, rate(D::Sent, A::Drop, 0.01), 0, kDone},
        {"corrupt from device", Job::UpdateOne, rate(D::Sent, A::Corrupt, 0.01), 0, kDone},
        {"delay to device", Job::UpdateOne, rate(D::Received, A::Delay, 0.001), 0, kDone},
        {"byte late inside a block", Job::UpdateTwo,
         [](sim::Profile& p) {
             p.faults.bytes.push_back(Bytes(D::Received, A::Delay, 0, 1500, 600));
         },
         0, kOk, 2},
        {"drop nth byte", Job::UpdateOne,
         [](sim::Profile& p) { p.faults.bytes.push_back(Bytes(D::Received, A::Drop, 0, 2000)); }, 0,
         kOk, 1},
        {"receiver cancels", Job::UpdateTwo,
         [](sim::Profile& p) { p.faults.cancelAfterBlocks = 2; }, -1, kDevice, 0},
        {"no file prompt", Job::UpdateOne,
         [](sim::Profile& p) { p.faults.neverPromptForFile = true; }, -1, kUser, 0},
        {"silent after restart", Job::UpdateTwo,
         [](sim::Profile& p) { p.faults.silentAfterRestart = true; }, -1, kDone},
        // Replies held back, so that identification is under way when the port goes.
        {"port gone and back while identifying", Job::UpdateOne,
         [](sim::Profile& p) {
             p.faults.replyDelayMs = 100;
             p.faults.vanishAtMs = 150;
         },
         0, kOk, 1},
        {"replies later than the time-out", Job::UpdateOne,
         [](sim::Profile& p) { p.faults.replyDelayMs = 6000; }, 0, kOk, 1},
        // The application does not come back after the reboot towards the minibootloader: its
        // firmware must be mended first, and nothing more is sent.
        {"broken application firmware", Job::UpdateBootloader,
         [](sim::Profile& p) { p.faults.brokenApplication = true; }, -1,
         "ERROR: Problem with Firmware in Room Controller.", 0},
        // Backups.
        {"backup clean", Job::Backup, [](sim::Profile&) {}, 0, kSaved},
        {"backup noisy line", Job::Backup, rate(D::Sent, A::Corrupt, 0.01), 0, kSaved},
        {"backup point refused", Job::Backup,
         [](sim::Profile& p) {
             p.refusals.push_back({0x2101, true, false, 4, 0});
         },
         0, "ERROR 4 RECEIVED REQUESTING POINT 0x2101"},
        {"backup replies too late", Job::Backup,
         [](sim::Profile& p) { p.faults.replyDelayMs = 6000; }, -1, ""},
        // A controller that echoes what it receives: the echo of a request is no reply.
        {"backup echoing controller", Job::Backup, [](sim::Profile& p) { p.echo = true; }, 0,
         kSaved},
        {"backup port gone and back first", Job::Backup,
         [](sim::Profile& p) { p.faults.vanishAtMs = 400; }, 0, kSaved},
        // Restores.
        {"restore clean", Job::Restore, [](sim::Profile&) {}, 0, kRestored},
        {"restore noisy line", Job::Restore, rate(D::Sent, A::Corrupt, 0.01), -1,
         "Restore operation disabled: password protected"},
        // Refused until the passes run out: the run fails, after the reports of each cycle.
        {"restore write refused", Job::Restore,
         [](sim::Profile& p) {
             p.refusals.push_back({0x2101, false, true, 4, 0});
         },
         -1, "ERROR: The restore is incomplete: the controller did not take 1 of 4 point(s)"},
        {"restore write busy once", Job::Restore,
         [](sim::Profile& p) {
             p.refusals.push_back({0x2103, false, true, 6, 1});
         },
         0, kRestored},
        {"restore replies too late", Job::Restore,
         [](sim::Profile& p) { p.faults.replyDelayMs = 6000; }, -1, ""},
        {"restore echoing controller", Job::Restore, [](sim::Profile& p) { p.echo = true; }, 0,
         kRestored},
        {"restore port gone and back first", Job::Restore,
         [](sim::Profile& p) { p.faults.vanishAtMs = 400; }, 0, kRestored},
    };
    RunMatrix(cases);
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in{std::filesystem::path(path), std::ios::binary};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a job leaves behind, to be the same however the controller's output is cut up.
struct Result {
    int code = 0;
    std::vector<std::tuple<std::string, char, std::string>> files;  // name, key, content
    std::string backup;
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint8_t>> writes;  // and modes

    bool operator==(const Result& o) const {
        return code == o.code && files == o.files && backup == o.backup && writes == o.writes;
    }
};

Result Observe(const Outcome& r, Job job) {
    Result out;
    out.code = r.code;
    for (const sim::ReceivedFile& f : r.summary.files)
        out.files.emplace_back(f.name, f.key, std::string(f.data.begin(), f.data.end()));
    if (job == Job::Backup) out.backup = ReadFile(FaultMatrix::Dir().File("out.zbk"));
    for (const auto* list : {&r.summary.pointWrites, &r.summary.modeWrites})
        for (const sim::PointWrite& w : *list)
            out.writes.emplace_back(w.address, w.value, w.status);
    return out;
}

// The controller's USB port sends its output in packets, lines as transfers of their own,
// with gaps and jitter: every job must end exactly as it does when each print arrives whole.
// The profile holds a point and a password whose value spells a bootloader prompt (0xA200).
TEST_F(FaultMatrix, DeliveryDoesNotChangeTheOutcome) {
    struct Delivery {
        const char* name;
        sim::Delivery d;  // packet bytes, packet gap, line gap, jitter, seed (ms)
    };
    const Delivery deliveries[] = {
        {"line gaps", {0, 0, 2, 1, 3}},
        {"16-byte packets", {16, 1, 1, 2, 4}},
        {"64-byte packets", {64, 1, 1, 2, 5}},
        {"single bytes", {1, 1, 1, 2, 6}},
    };
    const std::pair<Job, const char*> jobs[] = {{Job::UpdateTwo, "update"},
                                                {Job::Backup, "backup"},
                                                {Job::Restore, "restore"},
                                                {Job::Mode, "mode"}};
    for (const auto& entry : jobs) {
        const Job job = entry.first;
        const char* jobName = entry.second;
        sim::Profile profile = test::SimProfile();
        profile.points[0x2101] = 0xA200;
        profile.password = 0xA200;
        CommandLineOptions options = FaultMatrix::Options(job);
        options.password = L"0xA200";
        auto run = [&](const sim::Delivery& d, const char* deliveryName) {
            profile.delivery = d;
            std::filesystem::remove(std::filesystem::path(FaultMatrix::Dir().File("out.zbk")));
            const Outcome r = RunJob(profile, options);
            test::ExpectGolden(r, std::string(jobName) + " " + deliveryName);
            return std::make_pair(Observe(r, job), r.log);
        };
        const auto [whole, wholeLog] = run({}, "whole prints");
        ASSERT_EQ(whole.code, 0) << wholeLog;
        if (job == Job::UpdateTwo) {
            EXPECT_EQ(whole.files.size(), 2u);
        }
        if (job == Job::Backup) {  // 0xA200 read as a value
            EXPECT_NE(whole.backup.find("\"41472\""), std::string::npos) << whole.backup;
        }
        if (job == Job::Restore || job == Job::Mode) {
            EXPECT_FALSE(whole.writes.empty());
        }
        for (const Delivery& d : deliveries) {
            const auto [got, log] = run(d.d, d.name);
            EXPECT_TRUE(got == whole) << d.name << " (" << jobName << ")\n"
                                      << log << "\n--- whole output:\n"
                                      << wholeLog;
        }
    }
}

// A controller found sitting in a bootloader. A menu that reads key by key takes the digits
// of a request frame as keys.
TEST_F(FaultMatrix, FoundInABootloader) {
    auto in = [](sim::Program program, bool announces, bool keyByKey) {
        return [=](sim::Profile& p) {
            p.start = program;
            p.announceAtFirstOpen = announces;
            p.keyByKeyMenu = keyByKey;
            p.delivery = {64, 1, 1, 1, 2};
        };
    };
    auto broken = [&](bool announces) {
        return [=](sim::Profile& p) {
            in(sim::Program::Autobootloader, announces, false)(p);
            p.faults.brokenApplication = true;
        };
    };
    const char* kDone = "All updates performed, done.";
    const char* kMini = "ERROR: The controller is in its minibootloader; nothing was sent";
    using P = sim::Program;
    const std::vector<FaultCase> cases = {
        // The platform request's "0" restarts it into the application; its port comes back.
        {"autobootloader, key by key", Job::UpdateTwo, in(P::Autobootloader, false, true), 0, kDone,
         2},
        {"autobootloader, key by key, announcing", Job::UpdateTwo,
         in(P::Autobootloader, true, true), 0, kDone, 2},
        // Known from its announcement: its "0" starts the application, which tells the platform.
        {"autobootloader, announcing", Job::UpdateTwo, in(P::Autobootloader, true, false), 0, kDone,
         2},
        // The request's "2" makes it wait for a bootloader image: the transfer is canceled.
        {"minibootloader, key by key", Job::UpdateTwo, in(P::Minibootloader, false, true), -1,
         kMini, 0},
        {"minibootloader, announcing", Job::Mode, in(P::Minibootloader, true, true), -1, kMini, 0},
        // Its application does not start: a named update still goes, through the autobootloader;
        // its firmware mends the controller, which is then identified. Without one, the advice.
        {"autobootloader, application broken, named update", Job::UpdateTwo, broken(true), 0,
         "Firmware: sent", 2},
        {"autobootloader, application broken, backup", Job::Backup, broken(true), -1,
         "You must update the Firmware first", 0},
        // The firmware does not mend it: said, and the run fails.
        {"autobootloader, application broken, fonts only", Job::UpdateFonts, broken(true), -1,
         "You must update the Firmware first", 1},
    };
    RunMatrix(cases);
}

// A controller that stops answering ends the run with -1 once it has been silent for a minute.
TEST_F(FaultMatrix, SilentControllerEndsTheRun) {
    const std::vector<FaultCase> cases = {
        {"no answer to the platform request", Job::UpdateOne,
         [](sim::Profile& p) { p.faults.noReplyAddresses = {0x207A}; }, -1,
         "No answer from the controller"},
        {"backup point unanswered", Job::Backup,
         [](sim::Profile& p) { p.faults.noReplyAddresses = {0x2103}; }, -1,
         "No answer from the controller"},
        {"restore write unanswered", Job::Restore,
         [](sim::Profile& p) { p.faults.noReplyAddresses = {0x2105}; }, -1,
         "The controller is partly restored: 3 of 4 point(s) written"},
    };
    RunMatrix(cases);
}

// A port that drops away during a run is waited for (15 s) with the machines held, on both
// ways of following it (the periodic port search or not): back, the run goes on as far as the
// controller still follows it; gone for good, the run ends saying so, once, well before the
// silence rule would.
TEST_F(FaultMatrix, LostPortIsWaitedForThenReported) {
    const char* kGone = "ERROR: The controller's port SIM did not come back";
    // The wait's 15 s, from a vanish within the first few seconds of these runs.
    const std::uint64_t kBy = 30000;
    // Replies held back 100 ms, so that the port goes at a chosen point: identification is
    // under way at 150 ms, the third point's reply awaited at 900 ms.
    auto at = [](std::int64_t ms, bool forGood, bool silent = false) {
        return [=](sim::Profile& p) {
            p.faults.replyDelayMs = 100;
            p.faults.vanishAtMs = ms;
            p.faults.vanishForGood = forGood;
            p.faults.silentAfterRestart = silent;
        };
    };
    auto atByte = [](std::int64_t byte, bool forGood) {
        return [=](sim::Profile& p) {
            p.faults.vanishAtTransferByte = byte;
            p.faults.vanishForGood = forGood;
        };
    };
    std::vector<FaultCase> cases;
    for (const bool search : {false, true}) {
        const std::vector<FaultCase> rows = {
            // Back in a fresh bootloader, which takes the blocks that follow for keys.
            {"port back mid-transfer", Job::UpdateOne, atByte(2500, false), -1,
             "File-transfer canceled by device", 0},
            {"port gone mid-transfer", Job::UpdateOne, atByte(2500, true), -1, kGone, 0, false,
             kBy},
            // The write left unanswered is sent again: every point is written.
            {"port back mid-restore", Job::Restore, at(900, false), 0,
             "Restore procedure finished"},
            {"port gone mid-restore", Job::Restore, at(900, true), -1,
             "The controller is partly restored: 2 of 4 point(s) written", -1, false, kBy},
            // Every point was taken once; the second pass over them is what was cut.
            {"port gone in the restore's second pass", Job::Restore, at(1250, true), -1,
             "The controller is restored once: 4 of 4 point(s) written; the second pass that "
             "writes them again was cut short",
             -1, false, kBy},
            {"port gone mid-backup", Job::Backup, at(900, true), -1, kGone, -1, false, kBy},
            {"port gone while identifying", Job::UpdateOne, at(150, true), -1, kGone, 0, false,
             kBy},
            // Back without a word: identification asks again.
            {"port back silent while identifying", Job::Backup, at(150, false, true), 0,
             "Backup procedure finished"},
        };
        for (FaultCase row : rows) {
            row.portSearch = search;
            cases.push_back(row);
        }
    }
    RunMatrix(cases);
}

}  // namespace
}  // namespace tw
