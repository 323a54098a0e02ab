// The service record (-R): one JSON object per controller served, appended as one line to a
// file the site keeps, so that it can tell afterwards what was done to which controller, with
// which package, and how it went. Several controllers of one process and several processes may
// append to the same file at once: a record is built whole, then appended in one write.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/log_output.h"
#include "base/wall_clock.h"
#include "console/command_line.h"
#include "protocol/types.h"
#include "serial/usb_identity.h"
#include "session/update_operation.h"

namespace tw {

// Raised only when a field changes meaning or goes away.
inline constexpr int kServiceRecordVersion = 1;

// What one controller's run tells its record (see ConsoleRun::Facts).
struct ServiceFacts {
    std::wstring port;  // as -c or the station named it
    // The USB device behind the port, learnt when the run opened it; none for a port without
    // one (a pty, a port under Wine).
    std::optional<UsbIdentity> usb;
    DeviceInfo identified;  // what the controller last reported
    // What it reported before the update's first component, and once it was identified after.
    std::optional<DeviceInfo> before;
    std::optional<DeviceInfo> after;
    std::map<int, UpdateOperation::Outcome> outcomes;  // each component asked for
    std::optional<std::wstring> updateLabel;           // the -u update, as the package names it
    // A backup the run saved (-b, or one taken before an update); none when it saved none.
    std::optional<std::wstring> backupFile;
};

// What a record takes when its controller's run starts.
struct ServiceStart {
    std::int64_t ms = 0;  // the wall clock
    // The package as the run finds it before opening it; none without -f or when unreadable.
    std::optional<std::string> packageSha256;
};

// The job a record names: "update", "backup", "restore", "preview" (-r -t) or "mode".
const char* ServiceJobName(const CommandLineOptions& options);

// One controller's record as its line holds it, line end included. The backup file's digest
// is taken now, from the file as it was saved.
std::string ServiceRecordLine(const CommandLineOptions& options, const ServiceFacts& facts,
                              const ServiceStart& start, std::int64_t endMs, int code);

// Why records cannot be appended to `path` (a folder, a device, a folder that does not exist,
// a file that cannot be written), as the error line to show; nothing when they can.
std::optional<TextRef> RecordTargetRefusal(const std::wstring& path);

// Why records cannot be appended to the -R file because the run has another use for that very
// file: an input (-f, -r, -l, -s), a controller's -b file, a file in the -k folder, where the
// kept backups are named as the run goes, or the program itself. The line names both files.
// A station's -b files are named by serial numbers not known yet, and are not compared.
std::optional<TextRef> RecordTargetClash(const CommandLineOptions& options);

class ServiceRecorder {
  public:
    ServiceRecorder(const CommandLineOptions& options, WallClock clock);

    ServiceStart Begin() const;
    // Appends the record of a run that started with `start` and ended with `code`; returns the
    // code to end with: a failure instead of success when the record could not be written,
    // which is said on `log` with the file and the reason.
    int Write(const ServiceFacts& facts, const ServiceStart& start, int code, LogOutput& log) const;

  private:
    const CommandLineOptions& options_;
    WallClock clock_;
};

}  // namespace tw
