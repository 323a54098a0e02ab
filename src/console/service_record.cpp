/*
 * Builds and appends the record of one service job as a single JSON line. ServiceRecorder::Begin
 * takes the start time and the package's SHA-256 before the job runs. Write builds the line after
 * the job with the end time and appends it. When the append fails, it turns a successful exit into
 * a failure. RecordTargetRefusal and RecordTargetClash check the record path before the run. They
 * refuse it when it is an input file, a backup the run will write, inside the keep folder, or the
 * program itself.
 */
#include "console/service_record.h"

#include <utility>
#include <vector>

#include "base/exit_code.h"
#include "base/file_target.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/text_format.h"
#include "base/version.h"
#include "console/controller_lanes.h"
#include "console/json_events.h"
#include "console/run_events.h"

namespace tw {

namespace {

using Json = nlohmann::ordered_json;

// The texts TargetRefusal uses to reject a record path: a folder, a device or a pipe, or one that
// cannot be written or created.
constexpr TargetTexts kRecordTexts{TextId::RecordTargetFolder, TextId::RecordTargetDevice,
                                   TextId::RecordTargetPipe, TextId::RecordCannotWrite,
                                   TextId::RecordCannotCreate};

// An absent value becomes null, so the key is still written.
template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

Json TextOrNull(const std::optional<std::wstring>& text) {
    return text ? JsonString(*text) : Json();
}

// The fields are there whether the port has an identity or not: a reader need not ask.
Json UsbJson(const std::optional<UsbIdentity>& usb) {
    return {{"id", usb ? JsonString(UsbIdsText(*usb)) : Json()},
            {"serial", usb ? JsonStringOrNull(usb->serial) : Json()},
            {"path", usb ? JsonStringOrNull(usb->physicalPath) : Json()}};
}

Json RevisionsOrNull(const std::optional<DeviceInfo>& device) {
    return device ? RevisionsJson(*device) : Json();
}

}  // namespace

// Precedence is mode, then backup, then restore (preview only with a restore); anything else is an
// update.
const char* ServiceJobName(const CommandLineOptions& o) {
    if (o.mode) return "mode";
    if (o.backupFile) return "backup";
    if (o.restoreFile) return o.preview ? "preview" : "restore";
    return "update";
}

std::string ServiceRecordLine(const CommandLineOptions& options, const ServiceFacts& facts,
                              const ServiceStart& start, std::int64_t endMs, int code) {
    const DeviceInfo& device = facts.identified;
    // Hashed at record time, after the job, so the hash describes the backup as written; null when
    // there is no backup file.
    const std::optional<std::string> backupSha256 =
        facts.backupFile ? FileSha256Hex(*facts.backupFile) : std::nullopt;
    // Every key is always present, in this fixed order, with null where a fact is unknown; a
    // platform or model of zero is written as null.
    const Json record = {
        {"v", kServiceRecordVersion},
        {"start", UtcTimeText(start.ms)},
        {"end", UtcTimeText(endMs)},
        {"toolVersion", JsonString(kVersionText)},
        {"job", ServiceJobName(options)},
        {"package", TextOrNull(options.package)},
        {"packageSha256", OrNull(start.packageSha256)},
        {"update", TextOrNull(facts.updateLabel)},
        {"port", JsonString(facts.port)},
        {"usb", UsbJson(facts.usb)},
        {"platform", device.platform ? Json(device.platform) : Json()},
        {"model", device.model ? Json(device.model) : Json()},
        {"modelName", device.model ? JsonString(ModelText(device.model)) : Json()},
        {"revisions",
         {{"before", RevisionsOrNull(facts.before)}, {"after", RevisionsOrNull(facts.after)}}},
        {"components", ComponentsJson(facts.outcomes)},
        {"backupFile", TextOrNull(facts.backupFile)},
        {"backupSha256", OrNull(backupSha256)},
        {"exit", code}};
    // dump(-1) gives one compact line. The replace handler substitutes invalid UTF-8 instead of
    // throwing, and the newline keeps appended records one per line.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<TextRef> RecordTargetRefusal(const std::wstring& path) {
    // Records are added in place: a read-only folder does not stop them, unlike a backup's.
    return TargetRefusal(path, ExamineFileTarget(path), kRecordTexts);
}

std::optional<TextRef> RecordTargetClash(const CommandLineOptions& o) {
    // Collects each file the run reads, and each backup it writes, with its option letter for the
    // message.
    const std::wstring& record = *o.recordFile;
    std::vector<std::pair<std::wstring, wchar_t>> files;
    for (const auto& [option, letter] : {std::pair{&o.package, L'f'},
                                         {&o.restoreFile, L'r'},
                                         {&o.luaFile, L'l'},
                                         {&o.standbyFile, L's'}})
        if (*option) files.emplace_back(**option, letter);
    // Backups are checked per port only outside station mode.
    if (o.backupFile && !o.station)
        for (const std::wstring& port : PortList(o))
            files.emplace_back(BackupPathFor(o, port), L'b');
    for (const auto& [path, letter] : files)
        if (SameFile(record, path)) return Said(TextId::RecordTargetIsInput, record, path, letter);
    // Compares the folder the record would go into with the keep folder.
    if (o.keepFolder && SameFile(ExamineFileTarget(record).folder, *o.keepFolder))
        return Said(TextId::RecordTargetInKeepFolder, record, *o.keepFolder);
    // When the program's path is unknown (empty), this check is skipped.
    const std::wstring program = ProgramPath();
    if (!program.empty() && SameFile(record, program))
        return Said(TextId::RecordTargetIsProgram, record, program);
    return std::nullopt;
}

ServiceRecorder::ServiceRecorder(const CommandLineOptions& options, WallClock clock)
    : options_(options), clock_(std::move(clock)) {}

ServiceStart ServiceRecorder::Begin() const {
    // The package is hashed before the job starts.
    return {clock_(), options_.package ? FileSha256Hex(*options_.package) : std::nullopt};
}

int ServiceRecorder::Write(const ServiceFacts& facts, const ServiceStart& start, int code,
                           LogOutput& log) const {
    const std::wstring& path = *options_.recordFile;
    std::wstring reason;
    // The end time is read only now, after the job has finished.
    if (AppendRecord(path, ServiceRecordLine(options_, facts, start, clock_(), code), reason))
        return code;
    // The reason comes from AppendRecord.
    log.Line(2, Said(TextId::RecordNotWritten, path, reason));
    // A site relies on the record: a run without one did not do all it was asked.
    return code == static_cast<int>(ExitCode::Success) ? static_cast<int>(ExitCode::Failure) : code;
}

}  // namespace tw
