// What an operation tells the face that runs it: log lines, the transfer's progress, each
// component as it starts and ends, and the end with its exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backup/restore_preview.h"
#include "base/exit_code.h"
#include "base/log_output.h"
#include "package/transfer_source.h"
#include "protocol/types.h"

namespace tw {

// What a backup or restore did, counted.
struct PointsCount {
    bool restore = false;
    std::wstring file;
    unsigned selected = 0;      // points the chosen categories hold (of the file, for a restore)
    unsigned done = 0;          // saved to the file, or written to the controller
    unsigned failed = 0;        // refused by the controller until the restore gave them up
    unsigned withoutValue = 0;  // selected points the backup file holds no value for
    bool interrupted = false;   // a restore cut short: `done` is what the controller took so far
    bool saved = false;         // a backup: the file was written
    // A restore cut short while this point's write awaited its reply: it may have been taken.
    std::optional<std::uint32_t> unanswered;
};

class Reporter : public LogOutput {
  public:
    // The transfer under way has reached `position` of `total` bytes (0 of it when it starts).
    virtual void OnProgress(std::uint32_t position, std::uint32_t total) = 0;
    // A component's file is about to be brought to the controller.
    virtual void OnComponentStarted(int step) = 0;
    // A component is over (sent, canceled, or skipped).
    virtual void OnComponentFinished(int step, TransferResult result) = 0;
    // A backup or restore has ended with these counts (before OnFinished).
    virtual void OnPointsCounted(const PointsCount&) {}
    // A preview of the restore from `file` has compared the controller with it (before
    // OnFinished).
    virtual void OnPreviewed(const std::wstring& /*file*/, const RestorePreview&) {}
    // A failure the technician is shown in a box as well as in the log.
    virtual void OnAlert(const SourceAlert&) {}
    // The operation is over and the controller left as it should be.
    virtual void OnFinished(ExitCode code) = 0;
};

}  // namespace tw
