// The service record (-R): the line one controller's run leaves, whatever it got to know of its
// controller, and what happens to the run when the line cannot be written.
#include "console/service_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backup_fixtures.h"
#include "base/sha256.h"
#include "base/text_format.h"
#include "console/error_codes.h"
#include "package/components.h"
#include "recording_log.h"

namespace tw {
namespace {

using Outcome = UpdateOperation::Outcome;

// 2026-12-14T10:30:05Z and 36 s later.
constexpr std::int64_t kStartMs = 1797244205000;
// The end is 36 400 ms after the start. The record shows whole seconds, so :05 plus 36.4 s prints
// as :41.
constexpr std::int64_t kEndMs = kStartMs + 36400;
// The digest the record must give for a file holding the three bytes "abc", which the backup case
// writes.
const char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Platform and model are fixed at 21 and 163, which the record names "MDL-03 (163)". An empty
// firmware text and a database of 0 come out as null.
DeviceInfo Revisions(const wchar_t* firmware, const wchar_t* bootloader, std::uint32_t database) {
    DeviceInfo d;
    d.platform = 21;
    d.model = 163;
    d.firmwareVersion = firmware;
    d.autobootloaderVersion = bootloader;
    d.databaseVersion = database;
    return d;
}

// Facts with only a port: everything else counts as unlearned.
ServiceFacts OnPort(const wchar_t* port) {
    ServiceFacts facts;
    facts.port = port;
    return facts;
}

// The record does not copy this two-item port list. Its port comes from the facts. The update name
// here is lowercase, while the record shows the facts' label "MDL-03 5.2.0".
CommandLineOptions UpdateOptions() {
    CommandLineOptions o;
    o.port = L"usb:3A7F,/dev/ttyACM7";
    o.package = L"/srv/packs/firmpack.zpk";
    o.updateName = L"mdl-03 5.2.0";
    o.updateText = L"io";
    return o;
}

TEST(ServiceRecord, AnUpdateOfAControllerKnownByItsUsbIdentity) {
    ServiceFacts facts;
    facts.port = L"usb:3A7F";
    // The record keeps only id (vendor:product in hex), serial and path; the interface and the
    // last field do not appear in it.
    facts.usb = UsbIdentity{0x0483, 0x5740, L"3A7F", L"1-2.3", 0, L"Nimra"};
    facts.identified = Revisions(L"5.2.0", L"2.1.0", 3);
    facts.before = Revisions(L"4.2.0", L"2.1.0", 3);
    facts.after = facts.identified;
    // Outcomes are written as components in this order, Sent as "sent" and CanceledByDevice as
    // "canceled-by-device".
    facts.outcomes = {{kStepFonts, Outcome::Sent}, {kStepFirmware, Outcome::CanceledByDevice}};
    facts.updateLabel = L"MDL-03 5.2.0";
    // The exit passed in, -1, is written as is. The start carries its package digest, and the line
    // ends with a newline.
    const std::string line =
        ServiceRecordLine(UpdateOptions(), facts, {kStartMs, kAbcSha256}, kEndMs, -1);
    // The whole line is compared as a string, so key order and spacing are part of what is
    // checked. No backup was made, so both backup keys are null.
    EXPECT_EQ(line,
              "{\"v\":1,\"start\":\"2026-12-14T10:30:05Z\",\"end\":\"2026-12-14T10:30:41Z\","
              "\"toolVersion\":\"3.2.0-37-5v45a5z\",\"job\":\"update\","
              "\"package\":\"/srv/packs/firmpack.zpk\",\"packageSha256\":\"" +
                  std::string(kAbcSha256) +
                  "\",\"update\":\"MDL-03 5.2.0\",\"port\":\"usb:3A7F\","
                  "\"usb\":{\"id\":\"0483:5740\",\"serial\":\"3A7F\",\"path\":\"1-2.3\"},"
                  "\"platform\":21,\"model\":163,\"modelName\":\"MDL-03 (163)\","
                  "\"revisions\":{\"before\":{\"firmware\":\"4.2.0\",\"bootloader\":\"2.1.0\","
                  "\"database\":3},\"after\":{\"firmware\":\"5.2.0\",\"bootloader\":\"2.1.0\","
                  "\"database\":3}},\"components\":[{\"component\":\"Fonts\",\"result\":\"sent\"},"
                  "{\"component\":\"Firmware\",\"result\":\"canceled-by-device\"}],"
                  "\"backupFile\":null,\"backupSha256\":null,\"exit\":-1}\n");
}

// What a run did not get to know is null, never left out: a reader need not ask whether a key
// is there.
TEST(ServiceRecord, WhatTheRunDidNotLearnIsNull) {
    test::TempFolder dir;
    const std::wstring saved = dir.File("room.zbk");
    std::ofstream(std::filesystem::path(saved), std::ios::binary) << "abc";
    // Builds facts with the given port, then lets each case fill in only what that run learned.
    auto facts = [](const wchar_t* port, auto&& fill) {
        ServiceFacts f;
        f.port = port;
        fill(f);
        return f;
    };
    const struct Case {
        const char* what;
        ServiceFacts facts;
        nlohmann::json expected;  // the fields that tell it
    } cases[] = {
        {"a port without a USB identity, a controller that never answered",
         facts(L"/dev/pts/4", [](ServiceFacts&) {}),
         {{"usb", {{"id", nullptr}, {"serial", nullptr}, {"path", nullptr}}},
          {"platform", nullptr},
          {"model", nullptr},
          {"modelName", nullptr},
          {"revisions", {{"before", nullptr}, {"after", nullptr}}},
          {"components", nlohmann::json::array()}}},
        {"a USB device without a serial number, revisions it did not say, an update never back",
         facts(L"path:1-4",
               [](ServiceFacts& f) {
                   // An empty serial is written as null while the id and path stay.
                   f.usb = UsbIdentity{0x0483, 0x5740, L"", L"1-4", 0, L""};
                   // firmware "" and database 0 become null while the bootloader is kept. after is
                   // never set, so the whole "after" is null.
                   f.before = Revisions(L"", L"2.1.0", 0);
               }),
         {{"usb", {{"id", "0483:5740"}, {"serial", nullptr}, {"path", "1-4"}}},
          {"revisions",
           {{"before", {{"firmware", nullptr}, {"bootloader", "2.1.0"}, {"database", nullptr}}},
            {"after", nullptr}}}}},
        {"a backup saved: its digest is of the file as it is",
         facts(L"COM5", [&](ServiceFacts& f) { f.backupFile = saved; }),
         {{"backupFile", ToUtf8(saved)}, {"backupSha256", kAbcSha256}}},
        {"a backup saved, then gone",
         facts(L"COM5", [&](ServiceFacts& f) { f.backupFile = dir.File("gone.zbk"); }),
         {{"backupFile", ToUtf8(dir.File("gone.zbk"))}, {"backupSha256", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Default options and a start without a digest leave package, packageSha256 and update
        // null in every case. Only the keys each case lists are compared.
        const nlohmann::json record = nlohmann::json::parse(
            ServiceRecordLine(CommandLineOptions{}, c.facts, {kStartMs, std::nullopt}, kEndMs, 0));
        EXPECT_EQ(record["package"], nullptr);
        EXPECT_EQ(record["packageSha256"], nullptr);
        EXPECT_EQ(record["update"], nullptr);
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(record[key], value) << key;
    }
}

TEST(ServiceRecord, TheJobTheOptionsAskFor) {
    CommandLineOptions o;
    // With nothing chosen the job is "update".
    EXPECT_STREQ(ServiceJobName(o), "update");
    o.backupFile = L"room.zbk";
    EXPECT_STREQ(ServiceJobName(o), "backup");
    // Reset first so that only the restore file is set.
    o.backupFile.reset();
    o.restoreFile = L"room.zbk";
    EXPECT_STREQ(ServiceJobName(o), "restore");
    // preview set while the restore file is still set gives "preview".
    o.preview = true;
    EXPECT_STREQ(ServiceJobName(o), "preview");
    CommandLineOptions mode;
    // Fresh options with only a mode give "mode".
    mode.mode = 6;
    EXPECT_STREQ(ServiceJobName(mode), "mode");
}

TEST(ServiceRecord, TargetsRefusedBeforeAnythingStarts) {
    test::TempFolder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const std::wstring existing = dir.File("records.jsonl");
    std::ofstream(std::filesystem::path(existing)) << "{}\n";
    const std::wstring folder = dir.File("folder");
    // An existing folder at the record path is refused.
    EXPECT_EQ(RecordTargetRefusal(folder)->Resolve(),
              L"ERROR: Service record file " + folder + L" is a folder, not a file");
    // The parent folder does not exist, so the file cannot be created. Only the start of the
    // message is compared.
    const std::wstring inMissing = dir.File("missing") + L"/records.jsonl";
    const auto missing = RecordTargetRefusal(inMissing);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->Id(), TextId::RecordCannotCreate);
    EXPECT_EQ(
        missing->Resolve().rfind(
            L"ERROR: Service record file " + inMissing + L" cannot be created in the folder ", 0),
        0u)
        << ToUtf8(missing->Resolve());
    // An existing file and a new file in an existing folder are both accepted.
    EXPECT_FALSE(RecordTargetRefusal(existing).has_value());
    EXPECT_FALSE(RecordTargetRefusal(dir.File("new.jsonl")).has_value());
}

// A record file the run reads or writes for another purpose would be damaged by a JSON line:
// refused, whatever spelling or link names it, with both names said.
TEST(ServiceRecord, AFileTheRunHasAnotherUseForIsRefused) {
    test::TempFolder dir;
    namespace fs = std::filesystem;
    for (const char* name : {"firmpack.zpk", "room.zbk"})
        std::ofstream(dir.path() / name, std::ios::binary) << "abc";
    fs::create_directory(dir.path() / "kept");
    fs::create_directory(dir.path() / "kept" / "older");
    fs::create_directory(dir.path() / "sub");
    const std::wstring pkg = dir.File("firmpack.zpk");
    const std::wstring zbk = dir.File("room.zbk");
    const std::wstring kept = dir.File("kept");
    std::error_code error;
    // Hard links can fail on some file systems. The case that needs one is then skipped.
    fs::create_hard_link(dir.path() / "firmpack.zpk", dir.path() / "hard.zpk", error);
    const bool hardLinks = !error;
    fs::create_symlink(dir.path() / "firmpack.zpk", dir.path() / "link.jsonl", error);
    // The dangling link is made only if the first symlink worked, and it points at new.zbk, which
    // is not created yet. One flag covers both links.
    if (!error) fs::create_symlink(dir.path() / "new.zbk", dir.path() / "dangling.jsonl", error);
    const bool symlinks = !error;

    using Options = std::function<void(CommandLineOptions&)>;
    const Options update = [&](CommandLineOptions& o) {
        o.port = L"COM5";
        o.package = pkg;
        o.updateName = L"U";
    };
    const Options restore = [&](CommandLineOptions& o) {
        o.port = L"COM5";
        o.package = pkg;
        o.restoreFile = zbk;
    };
    const Options backupOfTwo = [&](CommandLineOptions& o) {
        o.port = L"COM5,COM6";
        o.package = pkg;
        // {port} takes each controller's port, so COM5,COM6 gives room-COM5.zbk and room-COM6.zbk.
        // room-COM7.zbk is therefore accepted below.
        o.backupFile = dir.File("room-{port}.zbk");
    };
    const Options backupNew = [&](CommandLineOptions& o) {
        o.port = L"COM5";
        o.package = pkg;
        o.backupFile = dir.File("new.zbk");
    };
    const Options keep = [&](CommandLineOptions& o) {
        update(o);
        o.keepFolder = kept;
    };
    // An empty program path skips the case that needs it.
    const std::wstring program = ProgramPath();
    const struct Case {
        const char* what;
        bool runs;
        Options options;
        std::wstring record;
        // In the messages the first name is the record path as spelled, and the second is the name
        // the other option gave. Both are kept as written.
        std::wstring refusal;  // empty: accepted
    } cases[] = {
        {"the package", true, update, pkg,
         L"ERROR: Service record file " + pkg + L" is the same file as " + pkg +
             L", given with -f: a record is never added to it"},
        {"the package under another spelling", true, update,
         (dir.path() / "sub" / ".." / "firmpack.zpk").wstring(),
         L"ERROR: Service record file " + (dir.path() / "sub" / ".." / "firmpack.zpk").wstring() +
             L" is the same file as " + pkg + L", given with -f: a record is never added to it"},
        {"a hard link to the package", hardLinks, update, dir.File("hard.zpk"),
         L"ERROR: Service record file " + dir.File("hard.zpk") + L" is the same file as " + pkg +
             L", given with -f: a record is never added to it"},
        {"a symbolic link to the package", symlinks, update, dir.File("link.jsonl"),
         L"ERROR: Service record file " + dir.File("link.jsonl") + L" is the same file as " + pkg +
             L", given with -f: a record is never added to it"},
        {"the restore file", true, restore, zbk,
         L"ERROR: Service record file " + zbk + L" is the same file as " + zbk +
             L", given with -r: a record is never added to it"},
        {"the second controller's backup file, not made yet", true, backupOfTwo,
         dir.File("room-COM6.zbk"),
         L"ERROR: Service record file " + dir.File("room-COM6.zbk") + L" is the same file as " +
             dir.File("room-COM6.zbk") + L", given with -b: a record is never added to it"},
        {"the backup file, not made yet, under another spelling", true, backupNew,
         (dir.path() / "sub" / ".." / "new.zbk").wstring(),
         L"ERROR: Service record file " + (dir.path() / "sub" / ".." / "new.zbk").wstring() +
             L" is the same file as " + dir.File("new.zbk") +
             L", given with -b: a record is never added to it"},
        {"a link to the backup file, neither made yet", symlinks, backupNew,
         dir.File("dangling.jsonl"),
         L"ERROR: Service record file " + dir.File("dangling.jsonl") + L" is the same file as " +
             dir.File("new.zbk") + L", given with -b: a record is never added to it"},
        {"a file in the -k folder", true, keep, (dir.path() / "kept" / "records.jsonl").wstring(),
         L"ERROR: Service record file " + (dir.path() / "kept" / "records.jsonl").wstring() +
             L" is in the folder " + kept +
             L", where -k keeps the configuration: records are kept apart from it"},
        {"the program itself", !program.empty(), update, program,
         L"ERROR: Service record file " + program + L" is this program itself, " + program +
             L": a record is never added to it"},
        {"a file of its own beside them", true, backupOfTwo, dir.File("records.jsonl"), L""},
        {"another controller's name", true, backupOfTwo, dir.File("room-COM7.zbk"), L""},
        {"a file below the -k folder's", true, keep,
         (dir.path() / "kept" / "older" / "records.jsonl").wstring(), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases whose links could not be made are skipped.
        if (!c.runs) continue;
        CommandLineOptions o;
        c.options(o);
        o.recordFile = c.record;
        const std::optional<TextRef> refusal = RecordTargetClash(o);
        EXPECT_EQ(refusal ? refusal->Resolve() : std::wstring(), c.refusal);
        if (refusal) {
            // Every kind of clash shares the one code "record-target-refused".
            EXPECT_EQ(ErrorCodeOf(*refusal->Id()), "record-target-refused");
        }
    }
}

TEST(ServiceRecord, ARecordThatCannotBeWrittenFailsTheRun) {
    test::TempFolder dir;
    CommandLineOptions options;
    options.recordFile = dir.File("records.jsonl");
    std::int64_t now = kStartMs;
    // The recorder reads the time through this clock, so the test sets both start and end.
    const ServiceRecorder recorder(options, [&now] { return now; });
    const ServiceStart start = recorder.Begin();
    EXPECT_EQ(start.ms, kStartMs);
    now = kEndMs;
    test::RecordingLog log;
    // A successful write returns the run's code unchanged, 0 or -1, and logs nothing.
    EXPECT_EQ(recorder.Write(OnPort(L"COM5"), start, 0, log), 0);
    EXPECT_EQ(recorder.Write(OnPort(L"COM6"), start, -1, log), -1);
    EXPECT_TRUE(log.entries.empty()) << ToUtf8(log.Text());
    std::string first, second;
    {
        // Scoped so the stream is closed before the file is removed below.
        std::ifstream in{std::filesystem::path(*options.recordFile)};
        std::getline(in, first);
        std::getline(in, second);
    }
    // Lines are appended in write order: COM5 first, then COM6 with exit -1.
    EXPECT_EQ(nlohmann::json::parse(first)["port"], "COM5");
    EXPECT_EQ(nlohmann::json::parse(first)["start"], "2026-12-14T10:30:05Z");
    EXPECT_EQ(nlohmann::json::parse(second)["exit"], -1);

    // The file became a folder while the controllers were served.
    std::filesystem::remove(std::filesystem::path(*options.recordFile));
    // With a folder at the path, every later write fails.
    std::filesystem::create_directory(std::filesystem::path(*options.recordFile));
    for (const int code : {0, -1, 130}) {
        test::RecordingLog failed;
        // A failed write turns exit 0 into -1 and keeps a nonzero code such as -1 or 130. Each
        // failure logs a level-2 message that names the file.
        EXPECT_EQ(recorder.Write(OnPort(L"COM5"), start, code, failed), code == 0 ? -1 : code);
        ASSERT_FALSE(failed.Messages().empty());
        EXPECT_EQ(failed.Messages().front().first, 2);
        EXPECT_EQ(
            failed.Messages().front().second.rfind(
                L"ERROR: The service record was not written to " + *options.recordFile + L": ", 0),
            0u)
            << ToUtf8(failed.Text());
    }
}

}  // namespace
}  // namespace tw
