// One controller's part of the event stream (-j): what it reported, each component's step
// with its progress, the backup and restore counts, its errors and its summary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/log_output.h"
#include "console/json_events.h"
#include "protocol/controller.h"
#include "session/reporter.h"
#include "session/update_operation.h"

namespace tw {

class RunEvents {
  public:
    // Progress is told at most once per whole percent, and at least every this long.
    static constexpr std::uint64_t kProgressEveryMs = 250;

    RunEvents(JsonEvents& out, std::wstring port, std::function<std::uint64_t()> now);

    void Identified(const Controller& controller);
    void StepBegin(int step, const std::wstring& file);
    void Progress(std::uint32_t position, std::uint32_t total);
    void StepEnd(int step, TransferResult result);
    void Points(const PointsCount& count);
    // One "diff" line for each point the restore from `file` would change, then the counts.
    void Preview(const std::wstring& file, const RestorePreview& preview);
    void Error(const std::string& code, const std::wstring& message);
    // What the controller reported before the update and after it, told in the summary.
    void Revisions(const DeviceInfo& before, const DeviceInfo& after);
    // The configuration kept across the update (-k), told in the summary.
    void Kept(const std::wstring& file, unsigned saved, unsigned restored, unsigned refused,
              bool complete);
    // Always the controller's last line. A step the run left unfinished (the controller went
    // silent, the port vanished) is ended first, with the result "interrupted".
    void Summary(int exitCode, const std::map<int, UpdateOperation::Outcome>& outcomes);

  private:
    nlohmann::ordered_json Step(const char* phase) const;
    void EndStep(const char* result);

    JsonEvents& out_;
    std::wstring port_;
    std::function<std::uint64_t()> now_;
    int step_ = -1;
    bool stepOpen_ = false;  // a step has begun and not ended
    std::wstring file_;
    std::optional<std::uint32_t> size_;
    unsigned lastPercent_ = 0;
    std::uint64_t lastProgressMs_ = 0;
    nlohmann::ordered_json revisions_;
    nlohmann::ordered_json kept_;
};

// The component's name in the stream: fixed, whatever the console's language.
std::string ComponentName(int step);
// What the controller reports of its revisions: firmware, bootloader and database (null where
// it did not say).
nlohmann::ordered_json RevisionsJson(const DeviceInfo& device);
// Each component asked for with what became of it: {"component", "result"}.
nlohmann::ordered_json ComponentsJson(const std::map<int, UpdateOperation::Outcome>& outcomes);

}  // namespace tw
