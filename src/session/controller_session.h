// One controller on one port: the line to it (the machines' link), its machines, what was
// learned about it, and which machine holds the line. The face that owns the session routes
// the loop's events to it and is told, through SessionListener, what it should show.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "protocol/boot_machine.h"
#include "protocol/controller.h"
#include "protocol/identify_machine.h"
#include "protocol/link.h"
#include "protocol/ymodem_sender.h"
#include "serial/serial_port.h"
#include "session/reporter.h"

namespace tw {

enum class Light { Receive, Transmit };

class SessionListener : public ControllerListener, public IdentifyListener {
  public:
    // A light's state changed (ask the session for it).
    virtual void OnLightChanged(Light light) = 0;
    // Waiting for the port to come back after a restart.
    virtual void OnBusy(bool busy) = 0;
    // The boot machine gave a component up (see BootListener).
    virtual void OnBootGaveUp(bool firmwareProblem) = 0;
    // The open port no longer answers (the device went away).
    virtual void OnPortUnanswered() = 0;
};

struct SessionDeps {
    EventLoop& loop;
    SerialSystem& serial;
    LogOutput& log;
    SessionListener& listener;
    // Whether Reopen() waits for the port in place (the window: nothing else may happen
    // meanwhile) or in the background, leaving the loop to other sessions: the machines are
    // then held (their time-out and runs wait) until the port is back or given up, which
    // OnBusy(false) tells.
    bool reopenInBackground = false;
};

class ControllerSession : public Link, private BootListener, private TransferListener {
  public:
    explicit ControllerSession(const SessionDeps& deps);
    ~ControllerSession() override;

    // --- The line (Link).
    bool Write(const void* data, std::size_t count) override;
    using Link::Write;
    bool ReadByte(std::uint8_t* byte) override;
    bool InputQueue(std::uint32_t* in) override;
    int Reopen() override;
    // Whether the controller may be restarting because a machine asked it to and the port is not
    // yet being waited for (the pause after the minibootloader's "1", the mode's pause): its port
    // going away then is no loss.
    bool RestartAsked() const {
        return (activeMachine_ == kBootMachine && boot_->State() == BootMachine::BootAwaitPause) ||
               activeMachine_ == kModeMachine;
    }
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
    // Opens the device at `path`, starts the 15 ms poll and identification.
    bool Open(const std::wstring& path, PortOpenError* error);
    // Closes the port, stops the poll and turns the lights off; what was learned stays until
    // the caller clears it.
    void Close();
    bool PortOpen() const { return port_ != nullptr; }
    SerialPort* Port() const { return port_.get(); }
    const std::wstring& PortPath() const { return path_; }
    SerialSystem& Serial() { return serial_; }
    EventLoop& Loop() { return loop_; }
    // Who hears of the transfer's progress.
    void SetReporter(Reporter* reporter) { reporter_ = reporter; }
    // The 15 ms poll: lights, and WM_COMMNOTIFY (sent) when input waits.
    void Poll();
    // Whether Poll() would do nothing now: no port, or no input and the lights as they stand.
    bool PollIdle() const;
    // When the controller last sent a byte (or the port was opened or came back).
    std::uint64_t LastHeardMs() const { return lastHeardMs_; }
    void MarkHeard() { lastHeardMs_ = loop_.NowMs(); }
    bool LightOn(Light light) const { return light == Light::Receive ? rx_ : tx_; }
    void SetLight(Light light, bool on);

    // --- The loop's events that belong to the session: the 15 ms poll, the machines' time-out
    // and WM_COMMNOTIFY. False for any other; the face that owns the session routes them here.
    bool HandleTimer(unsigned id);
    bool HandleMessage(unsigned msg);

    // --- The machines.
    void Dispatch(MachineEvent event);
    // A component's result (MSG_TRANSFER_RESULT), posted: it is handled from the loop, never
    // inside the call of the machine that ends the component.
    void PostResult(TransferResult result);
    void ResetMachines();
    ProtocolMachine* Machine(unsigned index) const {
        return index < machines_.size() ? machines_[index] : nullptr;
    }
    void SetMachine(unsigned index, ProtocolMachine* machine) { machines_.at(index) = machine; }
    IdentifyMachine& Identify() { return *identify_; }
    const IdentifyMachine& Identify() const { return *identify_; }
    BootMachine& Boot() { return *boot_; }
    YmodemSender& Sender() { return *sender_; }
    // What a machine of this session is built with.
    const MachineContext& Context() const { return context_; }

    // --- What is known of the controller, and who holds the line: the session's alone; the
    // faces and the operations read it and change it through these.
    const Controller& Known() const { return controller_; }
    // The machine of the table that takes the line's events.
    unsigned ActiveMachine() const { return activeMachine_; }
    // An operation's machine takes the line.
    void HandLineTo(unsigned machine) { activeMachine_ = machine; }
    // The machines start afresh and identification takes the line.
    void ReturnToIdle();
    // Nothing is known of the controller any more (another port, a disconnection).
    void ForgetController() { controller_.Clear(); }
    void ForgetDevice() { controller_.device.Clear(); }
    // The controller restarted: which program runs is asked again.
    void ForgetInterpreter() { controller_.interpreter = Interpreter::Undetermined; }
    // An autobootloader with no platform known starts its application on "0"; the port goes
    // away while it restarts and is reopened, and the application is identified afresh.
    void StartApplication();
    // What is known, given: a harness that starts a machine half-way through a run.
    void AssumeController(const Controller& known) { controller_ = known; }

  private:
    void OnReadable() { Poll(); }
    void WatchInput(bool on);
    int BeginReopen(bool keepTimeout);
    // One try at the port's return; true (and the watch on) when it answers.
    bool ReopenAttempt();
    // The background wait's timer: another try, or the end of the wait.
    void ContinueReopen();
    void EndReopen();

    // BootListener: a result without a transfer is posted like a transfer's own.
    void OnBootResult(TransferResult result) override { PostResult(result); }
    void OnFilePrompt() override;
    void OnBootGaveUp(bool firmwareProblem) override { listener_.OnBootGaveUp(firmwareProblem); }
    // TransferListener
    void OnTransferStarted(std::uint32_t size) override;
    void OnTransferProgress(std::uint32_t offset) override;
    void OnSourceFailed() override;
    void OnTransferResult(TransferResult result) override { PostResult(result); }

    Controller controller_;
    unsigned activeMachine_ = kIdentifyMachine;

    EventLoop& loop_;
    SerialSystem& serial_;
    LogOutput& log_;
    SessionListener& listener_;
    Reporter* reporter_ = nullptr;
    std::uint32_t transferSize_ = 0;
    MachineContext context_;

    std::unique_ptr<SerialPort> port_;
    std::wstring path_;
    bool inputWatched_ = false;
    bool rx_ = false;
    bool tx_ = false;
    std::uint64_t lastHeardMs_ = 0;

    bool reopening_ = false;
    int reopenAttempts_ = 0;
    // The machines' time-out while it runs (its period).
    std::optional<unsigned> timeoutMs_;
    // What the machines asked for while the port was away, done once it is back.
    std::optional<unsigned> heldTimeoutMs_;
    bool heldRun_ = false;

    const bool reopenInBackground_;
    std::array<ProtocolMachine*, 6> machines_{};
    std::unique_ptr<IdentifyMachine> identify_;
    std::unique_ptr<BootMachine> boot_;
    std::unique_ptr<YmodemSender> sender_;
};

}  // namespace tw
