/*
 * Turns one controller's run into events on the shared JSON stream, each tagged with the port
 * given at construction. StepBegin records the current component and file and opens a step.
 * Progress throttles "progress" events and takes the size from its call at position zero. StepEnd
 * closes the step. Revisions and Kept only store their fields, which Summary adds to the last
 * event after ending any step left open as "interrupted". ComponentName, RevisionsJson and
 * ComponentsJson are also used by the service record.
 */
#include "console/run_events.h"

#include "base/text_format.h"
#include "console/component_names.h"
#include "protocol/model_names.h"

namespace tw {

namespace {

// Undetermined, and any value without a case, falls out of the switch to "undetermined".
const char* InterpreterName(Interpreter interpreter) {
    switch (interpreter) {
        case Interpreter::Application:
            return "application";
        case Interpreter::AutoBootloader:
            return "autobootloader";
        case Interpreter::MiniBootloader:
            return "minibootloader";
        case Interpreter::Undetermined:
            break;
    }
    return "undetermined";
}

// Succeeded is reported as "sent"; Skipped and any value without a case become "skipped".
const char* ResultName(TransferResult result) {
    switch (result) {
        case TransferResult::Succeeded:
            return "sent";
        case TransferResult::CanceledByUser:
            return "canceled";
        case TransferResult::CanceledByDevice:
            return "canceled-by-device";
        case TransferResult::Skipped:
            break;
    }
    return "skipped";
}

}  // namespace

// Linear search of kComponentNames; a step with no entry gives an empty string.
std::string ComponentName(int step) {
    for (const ComponentNames& name : kComponentNames)
        if (name.step == step) return name.json;
    return {};
}

RunEvents::RunEvents(JsonEvents& out, std::wstring port, std::function<std::uint64_t()> now)
    : out_(out), port_(std::move(port)), now_(std::move(now)) {}

// "modelName" is null when ModelName has no name for the model number.
void RunEvents::Identified(const Controller& c) {
    const DeviceInfo& d = c.device;
    const auto name = ModelName(d.model);
    out_.Emit("identified", port_,
              {{"platform", d.platform},
               {"model", d.model},
               {"modelName", name ? JsonString(*name) : nlohmann::ordered_json()},
               {"platformText", JsonString(d.platformText)},
               {"firmwareVersion", JsonString(d.firmwareVersion)},
               {"autobootloaderVersion", JsonString(d.autobootloaderVersion)},
               {"databaseVersion", d.databaseVersion},
               {"interpreter", InterpreterName(c.interpreter)}});
}

// Each step event carries the current step's component, file and size; the size is null until
// Progress has seen position zero.
nlohmann::ordered_json RunEvents::Step(const char* phase) const {
    return {{"phase", phase},
            {"component", ComponentName(step_)},
            {"file", JsonString(file_)},
            {"size", size_ ? nlohmann::ordered_json(*size_) : nlohmann::ordered_json()}};
}

void RunEvents::StepBegin(int step, const std::wstring& file) {
    step_ = step;
    stepOpen_ = true;
    file_ = file;
    // Cleared so that a new step does not report the previous step's size.
    size_.reset();
    out_.Emit("step", port_, Step("begin"));
}

void RunEvents::Progress(std::uint32_t position, std::uint32_t total) {
    const std::uint64_t now = now_();
    // The product is taken in 64 bits so that position times 100 cannot overflow; e.g. 50,000,000
    // of 100,000,000 gives 50. A zero total gives 0.
    const unsigned percent =
        total ? static_cast<unsigned>(std::uint64_t{position} * 100 / total) : 0;
    // The call at position zero is always emitted and sets the size. A later call is dropped only
    // when its percent is unchanged and less than kProgressEveryMs has passed. E.g. 12% emitted at
    // 1000 ms: another 12% at 1100 is dropped, but one at 1260 is emitted.
    if (position == 0) {
        size_ = total;
    } else if (percent == lastPercent_ && now - lastProgressMs_ < kProgressEveryMs) {
        return;
    }
    lastPercent_ = percent;
    lastProgressMs_ = now;
    nlohmann::ordered_json fields = Step("progress");
    fields["position"] = position;
    fields["percent"] = percent;
    out_.Emit("step", port_, fields);
}

void RunEvents::StepEnd(int step, TransferResult result) {
    // The end event names the component passed here, not necessarily the one StepBegin opened.
    step_ = step;
    EndStep(ResultName(result));
}

void RunEvents::EndStep(const char* result) {
    // Cleared so that Summary does not end the same step a second time.
    stepOpen_ = false;
    nlohmann::ordered_json fields = Step("end");
    fields["result"] = result;
    out_.Emit("step", port_, fields);
}

// A restore reports done as "restored" along with its failure counts, and a backup reports it as
// "saved". "unanswered" is an uppercase four-digit hex id, e.g. 0x1A becomes "0x001A", or null.
void RunEvents::Points(const PointsCount& c) {
    nlohmann::ordered_json fields = {{"file", JsonString(c.file)}, {"selected", c.selected}};
    if (c.restore) {
        fields["restored"] = c.done;
        fields["failed"] = c.failed;
        fields["withoutValue"] = c.withoutValue;
        fields["interrupted"] = c.interrupted;
        fields["unanswered"] =
            c.unanswered ? nlohmann::ordered_json(ToUtf8(Format(L"0x%04X", *c.unanswered)))
                         : nlohmann::ordered_json();
    } else {
        fields["saved"] = c.done;
    }
    out_.Emit(c.restore ? "restore" : "backup", port_, fields);
}

void RunEvents::Preview(const std::wstring& file, const RestorePreview& p) {
    // The diff events come before the preview event, so "changed" equals the number of diff lines
    // already sent.
    for (const PointChange& c : p.changes)
        out_.Emit("diff", port_,
                  {{"id", ToUtf8(Format(L"0x%04X", c.id))},
                   {"name", JsonString(c.name)},
                   {"pointType", PointTypeName(c.type)},
                   {"controllerValue", c.controller},
                   {"fileValue", c.file}});
    out_.Emit("preview", port_,
              {{"file", JsonString(file)},
               {"selected", p.selected},
               {"changed", p.changes.size()},
               {"unchanged", p.unchanged},
               {"unread", p.unread.size()},
               {"withoutValue", p.withoutValue}});
}

void RunEvents::Error(const std::string& code, const std::wstring& message) {
    EmitError(out_, port_, code, message);
}

nlohmann::ordered_json ComponentsJson(const std::map<int, UpdateOperation::Outcome>& outcomes) {
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (const auto& [step, outcome] : outcomes)
        components.push_back({{"component", ComponentName(step)},
                              {"result", UpdateOperation::OutcomeName(outcome)}});
    return components;
}

void RunEvents::Summary(int exitCode, const std::map<int, UpdateOperation::Outcome>& outcomes) {
    // Every step that began thus has an end event before the summary.
    if (stepOpen_) EndStep("interrupted");
    nlohmann::ordered_json fields = {{"exit", exitCode}, {"components", ComponentsJson(outcomes)}};
    // These keys appear only if Revisions or Kept was called earlier; otherwise the stored Json is
    // still null.
    if (!revisions_.is_null()) fields["revisions"] = revisions_;
    if (!kept_.is_null()) fields["kept"] = kept_;
    out_.Emit("summary", port_, fields);
}

nlohmann::ordered_json RevisionsJson(const DeviceInfo& d) {
    return {{"firmware", JsonStringOrNull(d.firmwareVersion)},
            {"bootloader", JsonStringOrNull(d.autobootloaderVersion)},
            {"database", d.databaseVersion ? nlohmann::ordered_json(d.databaseVersion)
                                           : nlohmann::ordered_json()}};
}

void RunEvents::Revisions(const DeviceInfo& before, const DeviceInfo& after) {
    revisions_ = {{"before", RevisionsJson(before)}, {"after", RevisionsJson(after)}};
}

void RunEvents::Kept(const std::wstring& file, unsigned saved, unsigned restored, unsigned refused,
                     bool complete) {
    kept_ = {{"file", JsonString(file)},
             {"saved", saved},
             {"restored", restored},
             {"refused", refused},
             {"complete", complete}};
}

}  // namespace tw
