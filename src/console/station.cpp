#include "console/station.h"

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "base/exit_code.h"
#include "base/shared_loop.h"
#include "base/text_format.h"
#include "console/console_progress.h"
#include "console/controller_lanes.h"
#include "console/port_listing.h"
#include "serial/port_selector.h"
#include "serial/st_port_rule.h"

namespace tw {

namespace {

// How often the ports are looked at: a controller plugged in is taken within this time.
constexpr unsigned kLookMs = 250;
constexpr unsigned kTimerLook = 1;
// Listens for the second stop request, once the first has been told.
constexpr unsigned kMsgListenAgain = kMsgUser + 1;

std::wstring PlatformText(const DeviceInfo& device) {
    return device.platform ? Format(L"%u", device.platform) : std::wstring(L"-");
}

class Station : private EventSink {
    // A controller in progress: its run, and its line of the closing table.
    struct Served {
        std::unique_ptr<Lane> lane;
        std::size_t row = 0;
    };

  public:
    Station(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
            Settings& settings, LogOutput& log, JsonEvents* json, StopRequests* stops,
            const ServiceRecorder* record)
        : options_(options),
          serial_(serial),
          settings_(settings),
          json_(json),
          stops_(stops),
          record_(record),
          progress_([&loop] { return loop.NowMs(); }, false),
          log_(log, progress_),
          tap_(log_, json, std::nullopt),
          shared_(loop),
          slot_(shared_.AddSlot()) {
        slot_.SetSink(this);
    }
    ~Station() override {
        if (stops_) stops_->Listen(nullptr);
    }

    // False when a port -c names cannot be served (said, before anything starts).
    bool Start() {
        const std::vector<std::wstring> named = PortList(options_);
        std::optional<std::vector<std::wstring>> devices;
        if (!named.empty()) {
            devices = ResolvePortList(named, serial_, tap_, json_);
            if (!devices) return false;
        }
        // What is plugged in now waits, unless -c names it.
        const std::vector<PortListing> ports = serial_.ListPorts();
        for (const PortListing& port : ports)
            if (port.usb && IsControllerPort(*port.usb)) present_.insert(SelectorOf(port));
        tap_.Line(0, TextId::StationWaiting);
        for (std::size_t i = 0; i < named.size(); ++i) {
            // A controller is known by its USB identity, whatever name or link -c gave it: its
            // restarts must not look like a new controller plugged in.
            const PortListing* listed =
                ListedPortAt(ports, serial_, serial_.DevicePath((*devices)[i]));
            const PortListing port =
                listed && listed->usb ? *listed : PortListing{(*devices)[i], std::nullopt};
            const std::wstring key = port.usb ? SelectorOf(port) : named[i];
            present_.insert(key);
            Take(key, port);
        }
        slot_.SetTimer(kTimerLook, kLookMs);
        Listen();
        return true;
    }

    int Run() {
        try {
            shared_.Run();
        } catch (const std::bad_alloc&) {
            // What the failed allocation would have held is not held: there is room to end well.
            tap_.Line(2, TextId::OutOfMemory);
            Cancel(static_cast<int>(ExitCode::Failure));
        }
        // Whatever the loop left running ends here, as the cancel asked.
        for (auto& [key, run] : active_) Finish(key, run, run.lane->slot.ExitCode());
        active_.clear();
        if (!rows_.empty()) WriteControllerTable(log_, rows_);
        bool allSucceeded = true;
        for (const ControllerRow& row : rows_) allSucceeded = allSucceeded && row.code == 0;
        const int code = cancelCode_.value_or(
            static_cast<int>(allSucceeded ? ExitCode::Success : ExitCode::Failure));
        if (json_) EmitControllersSummary(*json_, options_.port, code, rows_);
        return code;
    }

  private:
    // Until the closing table; meanwhile a request waits unread.
    void Listen() {
        if (stops_) stops_->Listen([this](const StopRequest& request) { OnStopRequest(request); });
    }

    void OnStopRequest(const StopRequest& request) {
        if (!closing_) {
            closing_ = true;
            tap_.Line(2, Said(TextId::StationStopping, static_cast<unsigned>(active_.size())));
            // Not from inside the listener being told.
            slot_.PostMsg(kMsgListenAgain, 0, 0);
            EndWhenIdle();
            return;
        }
        tap_.Line(2, Said(TextId::Interrupted, request.name));
        Cancel(request.exitCode);
    }

    void OnTimer(unsigned id) override {
        if (id != kTimerLook) return;
        Reap();
        if (!EndWhenIdle()) Look();
    }
    void OnMessage(unsigned msg, std::uintptr_t, std::intptr_t) override {
        if (msg == kMsgListenAgain) Listen();
    }

    // The verdicts of the runs that ended since the last look.
    void Reap() {
        for (auto it = active_.begin(); it != active_.end();) {
            if (!it->second.lane->slot.ExitCode()) {
                ++it;
                continue;
            }
            Finish(it->first, it->second, it->second.lane->slot.ExitCode());
            it = active_.erase(it);
        }
    }

    void Finish(const std::wstring& key, Served& served, std::optional<int> slotCode) {
        const int code =
            served.lane->Conclude(slotCode.value_or(static_cast<int>(ExitCode::Failure)));
        const DeviceInfo device = served.lane->run->Identified();
        rows_[served.row] = {key, device, code};
        ++finished_;
        const bool ok = code == 0;
        if (ok) succeeded_.insert(key);
        tap_.Line(ok ? 0 : 2, Said(ok ? TextId::StationServed : TextId::StationFailed, key,
                                   PlatformText(device), ModelText(device.model)));
        if (json_)
            json_->Emit("verdict", key,
                        {{"result", ok ? "done" : "failed"},
                         {"platform", device.platform},
                         {"model", device.model},
                         {"exit", code}});
    }

    // Ends the station once nothing is in progress and nothing more is to be taken.
    bool EndWhenIdle() {
        const bool countReached = options_.stationCount && finished_ >= *options_.stationCount;
        if (!active_.empty() || !(closing_ || countReached)) return false;
        slot_.Quit(0);
        return true;
    }

    bool Taking() const {
        return !closing_ && (!options_.stationCount || taken_ < *options_.stationCount);
    }

    // The controller ports listed now, each under the name the station knows it by: its
    // identity, unless another listed controller reports the same one. Of two devices with one
    // serial number, the one the station took under it keeps it (its restarts must not make it
    // another controller) and the other is named by its socket; see Refuse().
    std::map<std::wstring, PortListing> Listed() const {
        std::map<std::wstring, std::vector<PortListing>> bySelector;
        for (const PortListing& port : serial_.ListPorts())
            if (port.usb && IsControllerPort(*port.usb))
                bySelector[SelectorOf(port)].push_back(port);
        std::map<std::wstring, PortListing> now;
        for (const auto& [selector, ports] : bySelector) {
            const auto taken = socketOf_.find(selector);
            bool keyGiven = false;
            for (const PortListing& port : ports) {
                const std::wstring twin = TwinName(port);
                const bool isTwin =
                    twins_.count(twin) ||
                    (ports.size() > 1 &&
                     (taken != socketOf_.end() ? taken->second != port.usb->physicalPath
                                               : keyGiven));
                if (isTwin) {
                    now.emplace(twin, port);
                } else {
                    now.emplace(selector, port);
                    keyGiven = true;
                }
            }
        }
        return now;
    }

    // A device that reports another's serial number, named by its socket on the hub.
    static std::wstring TwinName(const PortListing& port) {
        return port.usb->physicalPath.empty() ? port.name
                                              : kPhysicalPathPrefix + port.usb->physicalPath;
    }

    // Controllers plugged in and unplugged since the last look.
    void Look() {
        const std::map<std::wstring, PortListing> now = Listed();
        for (auto it = present_.begin(); it != present_.end();) {
            // A run's own controller comes and goes with its restarts: its run follows it.
            if (now.count(*it) || active_.count(*it) || !IsIdentity(*it)) {
                ++it;
                continue;
            }
            tap_.Line(0, Said(TextId::ControllerUnplugged, *it));
            if (json_) json_->Emit("detached", *it);
            twins_.erase(*it);
            it = present_.erase(it);
        }
        for (const auto& [key, port] : now) {
            if (present_.count(key)) continue;
            present_.insert(key);
            if (active_.count(key)) continue;
            const std::wstring device = serial_.DevicePath(port.name);
            tap_.Line(0, Said(TextId::ControllerPluggedIn, key, device));
            if (json_) json_->Emit("attached", key, PortEventFields(port));
            if (key != SelectorOf(port)) {
                if (Taking()) Refuse(key, port);
                continue;
            }
            if (succeeded_.count(key)) {
                tap_.Line(0, Said(TextId::StationAlreadyServed, key));
                if (json_) json_->Emit("verdict", key, {{"result", "already-served"}});
                continue;
            }
            if (Taking()) Take(key, port);
        }
    }

    static bool IsIdentity(const std::wstring& key) {
        return ParsePortSelector(key).kind != PortSelector::Kind::Name;
    }

    // Two devices with one serial number cannot be followed through their restarts, and their
    // backups and records would bear one name: the second is told so and counted, never served.
    void Refuse(const std::wstring& key, const PortListing& port) {
        twins_.insert(key);
        ++taken_;
        ++finished_;
        rows_.push_back({key, DeviceInfo{}, static_cast<int>(ExitCode::Failure)});
        tap_.Line(2, Said(TextId::StationSerialShared, key, SelectorOf(port)));
        if (json_)
            json_->Emit("verdict", key, {{"result", "serial-shared"}, {"exit", rows_.back().code}});
    }

    void Take(const std::wstring& key, const PortListing& port) {
        ++taken_;
        if (port.usb) socketOf_[key] = port.usb->physicalPath;
        auto lane = std::make_unique<Lane>(key, true, log_, json_, shared_.AddSlot(), record_);
        ConsoleDeps deps =
            lane->Deps(serial_, settings_, progress_, options_, key, serial_.DevicePath(port.name));
        if (options_.backupFile)
            deps.backupFile =
                BackupPathFor(options_, key, port.usb ? port.usb->serial : std::wstring());
        lane->run = std::make_unique<ConsoleRun>(deps);
        Lane& started = *lane;
        // The closing table lists the controllers in the order they were taken.
        rows_.push_back({key, DeviceInfo{}, static_cast<int>(ExitCode::Failure)});
        active_[key] = Served{std::move(lane), rows_.size() - 1};
        started.Start();
    }

    void Cancel(int code) {
        closing_ = true;
        cancelCode_ = code;
        for (auto& [key, served] : active_) served.lane->Stop(code);
        slot_.Quit(0);
    }

    const CommandLineOptions& options_;
    SerialSystem& serial_;
    Settings& settings_;
    JsonEvents* json_;
    StopRequests* stops_;
    const ServiceRecorder* record_;
    ConsoleProgress progress_;
    ProgressAwareLog log_;
    ErrorTap tap_;
    SharedLoop shared_;
    SharedLoop::Slot& slot_;

    std::set<std::wstring> present_;
    std::map<std::wstring, Served> active_;
    std::set<std::wstring> succeeded_;
    // The socket of each controller taken under its identity, and the devices refused for
    // reporting the serial number of another while they stay plugged in.
    std::map<std::wstring, std::wstring> socketOf_;
    std::set<std::wstring> twins_;
    std::vector<ControllerRow> rows_;
    unsigned taken_ = 0;
    unsigned finished_ = 0;
    bool closing_ = false;
    std::optional<int> cancelCode_;
};

}  // namespace

int RunStation(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
               Settings& settings, LogOutput& log, JsonEvents* json, StopRequests* stops,
               const ServiceRecorder* record) {
    Station station(options, loop, serial, settings, log, json, stops, record);
    if (!station.Start()) {
        if (json) EmitFailedSummary(*json, options.port);
        return static_cast<int>(ExitCode::Failure);
    }
    return station.Run();
}

}  // namespace tw
