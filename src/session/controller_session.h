// One controller on one port: the line to it (the machines' link), its machines, what was
// learned about it (the machines report it, the session keeps it), and which machine holds the
// line (identification, or the machine it is lent to). The session is its loop's sink: the port's
// poll, the machines' time-out and runs, and the messages of the operation that runs on it all
// come here; what the faces should show or act on goes out through small observers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "protocol/boot_machine.h"
#include "protocol/controller.h"
#include "protocol/identify_machine.h"
#include "protocol/link.h"
#include "protocol/ymodem_sender.h"
#include "serial/read_ahead.h"
#include "serial/serial_port.h"
#include "session/line_lease.h"
#include "session/port_return.h"
#include "session/reporter.h"

namespace tw {

enum class Light { Receive, Transmit };

// What a window shows of the controller as it is learned.
class ControllerView {
  public:
    virtual ~ControllerView() = default;
    // The identity's texts changed (platform, firmware, autobootloader version).
    virtual void OnDeviceInfoChanged() = 0;
    virtual void OnModelChanged() = 0;
    // A line was taken: what the controller is may have changed.
    virtual void OnLineTaken() = 0;
    // The platform was read from the application.
    virtual void OnPlatformRead() = 0;
    // A light's state changed (ask the session for it).
    virtual void OnLightChanged(Light light) = 0;
};

// What depends on the controller's identity (the package's updates).
class IdentityObserver {
  public:
    virtual ~IdentityObserver() = default;
    // The identity is complete.
    virtual void OnIdentified() = 0;
    // A "Platform: " line named another platform than the one known.
    virtual void OnPlatformChanged() = 0;
    // The port was closed and the controller forgotten; `operationCut` when an operation held
    // the line.
    virtual void OnDisconnected(bool operationCut) = 0;
};

// Turns of the line that hold or end an operation.
class LineObserver {
  public:
    virtual ~LineObserver() = default;
    // Waiting for the port to come back after a restart (true), or done waiting (false).
    virtual void OnBusy(bool busy) = 0;
    // The boot machine gave a component up (see BootListener).
    virtual void OnBootGaveUp(bool firmwareProblem) = 0;
};

// What a run with no technician watching acts on.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // Identification ran with nothing left to do: the job waiting for it may go on.
    virtual void OnIdentifyIdle() = 0;
    // The open port no longer answers (the device went away).
    virtual void OnPortUnanswered() = 0;
    // The controller has sent nothing for the session's silence limit.
    virtual void OnSilent() = 0;
    // The controller identified after a restart is not the one identified before (another
    // platform or model): it must be sent nothing more.
    virtual void OnIdentityChanged() = 0;
};

// An operation that runs on the session: the loop's messages the session does not take itself
// (its steps, the transfer results) are offered to it.
class SessionOperation {
  public:
    virtual ~SessionOperation() = default;
    // False for a message that is not the operation's.
    virtual bool HandleMessage(unsigned msg, std::uintptr_t wparam) = 0;
};

struct SessionDeps {
    SessionDeps(EventLoop& l, SerialSystem& s, LogOutput& g) : loop(l), serial(s), log(g) {}

    EventLoop& loop;
    SerialSystem& serial;
    LogOutput& log;
    // Who hears what; each may be absent.
    IdentityObserver* identity = nullptr;
    LineObserver* line = nullptr;
    ControllerView* view = nullptr;
    RunObserver* run = nullptr;
    // The loop's other timers (the face's port search).
    std::function<void(unsigned id)> otherTimer;
    // Whether Reopen() waits for the port in place (the window: nothing else may happen
    // meanwhile) or in the background, leaving the loop to other sessions: the machines are
    // then held (their time-out and runs wait) until the port is back or given up, which
    // OnBusy(false) tells.
    bool reopenInBackground = false;
    // After this long without a byte from the controller (its port open and not being waited
    // for) RunObserver::OnSilent is told; 0: never.
    unsigned silenceLimitMs = 0;
};

class ControllerSession : public Link,
                          public EventSink,
                          private ControllerReport,
                          private IdentifyListener,
                          private BootListener,
                          private TransferListener {
  public:
    // Becomes its loop's sink.
    explicit ControllerSession(const SessionDeps& deps);
    ~ControllerSession() override;
    ControllerSession(const ControllerSession&) = delete;
    ControllerSession& operator=(const ControllerSession&) = delete;

    // --- The line (Link).
    bool Write(const void* data, std::size_t count) override;
    using Link::Write;
    bool ReadByte(std::uint8_t* byte) override;
    bool InputQueue(std::uint32_t* in) override;
    int Reopen() override;
    // Whether the controller may be restarting because a machine asked it to and the port is not
    // yet being waited for (the pause after the minibootloader's "1", the mode's pause): its port
    // going away then is no loss.
    bool RestartAsked() const { return holder_->RestartAsked(); }
    // The port went away on its own: waited for as after a restart (in the background), the
    // machines held; the running machine's time-out starts again once it is back.
    void AwaitVanishedPort();
    void Sleep(unsigned ms) override { loop_.Sleep(ms); }
    std::uint64_t NowMs() override { return loop_.NowMs(); }
    void StartTimeout(unsigned ms) override;
    void StopTimeout() override;
    // Posts WM_COMMNOTIFY: the active machine runs again from the loop.
    void RunAgain() override;
    bool Reopening() const override { return reopening_; }

    // --- The port.
    // Opens the port a technician or an option names (a device path is made of the name), starts
    // the 15 ms poll and identification. True at once when that port is open already; another
    // open port is disconnected first.
    bool Connect(const std::wstring& name, PortOpenError* error = nullptr);
    // Opens the device at `path`, starts the 15 ms poll and identification.
    bool Open(const std::wstring& path, PortOpenError* error);
    // Closes the port, stops the poll and turns the lights off; what was learned stays until
    // the caller clears it.
    void Close();
    // Closes the port and forgets the controller; the machines start afresh.
    void Disconnect();
    bool PortOpen() const { return port_ != nullptr; }
    SerialPort* Port() const { return port_.get(); }
    const std::wstring& PortPath() const { return path_; }
    // The USB device behind the port, learned when it was opened; after a restart the port that
    // carries it is reopened, whatever its name is now. None for a port without one (a pty).
    const std::optional<UsbIdentity>& Usb() const { return usb_; }
    SerialSystem& Serial() { return serial_; }
    EventLoop& Loop() { return loop_; }
    // Who hears of the transfer's progress.
    void SetReporter(Reporter* reporter) { reporter_ = reporter; }
    // The 15 ms poll: lights, and the active machine run when input waits.
    void Poll();
    // Whether Poll() would do nothing now: no port, or no input and the lights as they stand.
    bool PollIdle() const;
    // When the controller last sent a byte (or the port was opened or came back).
    std::uint64_t LastHeardMs() const { return lastHeardMs_; }
    void MarkHeard() { lastHeardMs_ = loop_.NowMs(); }
    bool LightOn(Light light) const { return light == Light::Receive ? rx_ : tx_; }
    void SetLight(Light light, bool on);

    // --- The loop's events: the 15 ms poll, the machines' time-out, the reopen wait and
    // WM_COMMNOTIFY are the session's; other messages go to the operations, other timers to
    // SessionDeps::otherTimer.
    void OnTimer(unsigned id) override;
    void OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override;
    // An operation hears the loop's messages from now on, until it leaves.
    void Join(SessionOperation& operation);
    void Leave(SessionOperation& operation);

    // --- The machines.
    void Dispatch(MachineEvent event);
    // A component's result (MSG_TRANSFER_RESULT), posted: it is handled from the loop, never
    // inside the call of the machine that ends the component.
    void PostResult(TransferResult result);
    void ResetMachines();
    IdentifyMachine& Identify() { return *identify_; }
    const IdentifyMachine& Identify() const { return *identify_; }
    BootMachine& Boot() { return *boot_; }
    YmodemSender& Sender() { return *sender_; }
    // What a machine of this session is built with.
    const MachineContext& Context() const { return context_; }

    // --- What is known of the controller, and who holds the line: the session's alone; the
    // faces and the operations read it and change it through these.
    const Controller& Known() const { return controller_; }
    // Whether `machine` takes the line's events now.
    bool Holds(const ProtocolMachine& machine) const { return holder_ == &machine; }
    // No operation holds the line: identification has it.
    bool Idle() const { return Holds(*identify_); }
    // Lends the line to an operation's machine (the boot machine for an update, which hands it
    // to the sender when the file is asked for) until the lease ends or another is given; a
    // machine other than the session's own is reset with them while it holds the lease.
    [[nodiscard]] LineLease Hold(ProtocolMachine& machine);
    // The machines start afresh and identification takes the line.
    void ReturnToIdle();
    // Nothing is known of the controller any more (another port, a disconnection).
    void ForgetController() { controller_.Clear(); }
    // The controller restarted: which program runs is asked again.
    void ForgetInterpreter() { controller_.interpreter = Interpreter::Undetermined; }
    // An autobootloader with no platform known starts its application on "0"; the port goes
    // away while it restarts and is reopened, and the application is identified afresh.
    void StartApplication();
    // The controller restarted into its application after an operation: identification takes
    // the line and asks which program runs.
    void Reidentify();
    // What is known, given: a harness that starts a machine half-way through a run.
    void AssumeController(const Controller& known) { controller_ = known; }

  private:
    friend class LineLease;
    // The lease ended: identification takes the line.
    void GiveBack();
    // The lease out, if any, no longer lends the line.
    void EndLease();
    void OnReadable() { Poll(); }
    // Input waits: the active machine runs, or will once the port is back.
    void OnInput();
    bool Silent() const;
    // ControllerReport: what the machines learned, applied to `controller_` and told to the
    // observers.
    void OnLineRead(const LineMeaning& meaning) override;
    void OnInterpreter(Interpreter interpreter) override;
    void OnPlatformRead(std::uint32_t platform) override;
    void OnModelRead(std::uint32_t model) override;
    void OnDatabaseVersionRead(std::uint32_t version) override;
    void OnPasswordRead(std::uint32_t password) override;
    void OnFirmwareVersionRead(const std::wstring& version) override;
    void OnDeviceInfoChanged();
    // IdentifyListener: passed on to the observers.
    void OnIdentified() override;
    void OnIdentifyIdle() override;
    void WatchInput(bool on);
    int BeginReopen(bool keepTimeout);
    PortReturn::Step NextReopenStep();
    // Input read from the port and not yet taken by a machine.
    std::uint32_t HeldInput() const;
    // Closes the port: its watch ends, and so does what was read ahead of it.
    void DropPort();
    // One try at the port's return; true (and the watch on) when it answers.
    bool ReopenAttempt();
    // The identity of the device behind `path`, as the system lists it.
    std::optional<UsbIdentity> IdentityAt(const std::wstring& path);
    // The device path of the port that carries `usb_` now; none while it is absent.
    std::optional<std::wstring> PortOfIdentity();
    // The background wait's timer: another try, or the end of the wait.
    void ContinueReopen();
    void EndReopen();
    // The first time-out after a port came back early counts from where the fixed closed phase
    // would have ended: a controller slow to speak once its port is back is given the time it
    // would have had, and what it says earlier is taken at once.
    unsigned AfterClosedPhase(unsigned ms);

    // BootListener: a result without a transfer is posted like a transfer's own.
    void OnBootResult(TransferResult result) override { PostResult(result); }
    void OnFilePrompt() override;
    void OnBootGaveUp(bool firmwareProblem) override {
        if (line_) line_->OnBootGaveUp(firmwareProblem);
    }
    // TransferListener
    void OnTransferStarted(std::uint32_t size) override;
    void OnTransferProgress(std::uint32_t offset) override;
    void OnSourceFailed() override;
    void OnTransferResult(TransferResult result) override { PostResult(result); }

    Controller controller_;

    EventLoop& loop_;
    SerialSystem& serial_;
    LogOutput& log_;
    IdentityObserver* identity_;
    LineObserver* line_;
    ControllerView* view_;
    RunObserver* run_;
    std::function<void(unsigned)> otherTimer_;
    std::vector<SessionOperation*> operations_;
    Reporter* reporter_ = nullptr;
    std::uint32_t transferSize_ = 0;
    MachineContext context_;

    std::unique_ptr<SerialPort> port_;
    ReadAhead readAhead_;
    std::wstring path_;
    std::optional<UsbIdentity> usb_;
    // What the first identification found, to know the controller again after a restart.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> identifiedAs_;
    bool inputWatched_ = false;
    bool rx_ = false;
    bool tx_ = false;
    std::uint64_t lastHeardMs_ = 0;

    bool reopening_ = false;
    PortReturn return_;
    // The machines' time-out while it runs (its period).
    std::optional<unsigned> timeoutMs_;
    // What the machines asked for while the port was away, done once it is back.
    std::optional<unsigned> heldTimeoutMs_;
    bool heldRun_ = false;
    // For a port back before the fixed closed phase would have ended, when that phase ends,
    // until the first time-out after it takes it (0: none pending).
    std::uint64_t closedPhaseEndsMs_ = 0;

    const bool reopenInBackground_;
    const unsigned silenceLimitMs_;
    std::unique_ptr<IdentifyMachine> identify_;
    std::unique_ptr<BootMachine> boot_;
    std::unique_ptr<YmodemSender> sender_;
    // The machine that takes the line's events.
    ProtocolMachine* holder_ = nullptr;
    // The lease out, and the machine it lent the line to.
    LineLease* lease_ = nullptr;
    ProtocolMachine* lent_ = nullptr;
};

}  // namespace tw
