/*
 * Carries one controller's serial line for its protocol machines. Bytes go out through Write and
 * come in through ReadByte, via a read-ahead buffer that counts as waiting input. Each loop event
 * (the 15 ms poll timer, the protocol time-out, the reopen timer, the run-again message) ends in
 * Dispatch to the machine in holder_. When a restart takes the port away, BeginReopen either
 * sleeps in place until PortReturn opens the port or gives up, or arms kTimerReopen and parks any
 * time-out or run request in heldTimeoutMs_ and heldRun_ until EndReopen replays them. The report
 * callbacks copy what the machines learned into controller_ and pass it to whichever observers are
 * present.
 */
#include "session/controller_session.h"

#include <algorithm>

#include "base/text_format.h"
#include "serial/port_selector.h"
#include "session/port_search.h"

namespace tw {

namespace {
// Period of kTimerPortPoll, armed in Open; each firing runs Poll after the silence check in
// OnTimer.
constexpr unsigned kPollPeriodMs = 15;
}  // namespace

// Members are built in declaration order, not this list's order: controller_ and context_ exist
// before the machines built with context_, and holder_ comes after identify_, so every reference
// taken here points to something already constructed.
ControllerSession::ControllerSession(const SessionDeps& d)
    : loop_(d.loop),
      serial_(d.serial),
      log_(d.log),
      identity_(d.identity),
      line_(d.line),
      view_(d.view),
      run_(d.run),
      otherTimer_(d.otherTimer),
      context_{*this, controller_, static_cast<ControllerReport&>(*this), d.log},
      reopenInBackground_(d.reopenInBackground),
      silenceLimitMs_(d.silenceLimitMs),
      identify_(std::make_unique<IdentifyMachine>(context_, static_cast<IdentifyListener&>(*this))),
      boot_(std::make_unique<BootMachine>(context_, static_cast<BootListener&>(*this))),
      sender_(std::make_unique<YmodemSender>(static_cast<Link&>(*this),
                                             static_cast<TransferListener&>(*this))),
      holder_(identify_.get()) {
    loop_.SetSink(this);
}

// The lease is detached first so a LineLease that outlives the session no longer calls back into
// it; the input watch is removed because its callback captures this.
ControllerSession::~ControllerSession() {
    EndLease();
    WatchInput(false);
    loop_.SetSink(nullptr);
}

bool ControllerSession::Write(const void* data, std::size_t count) {
    // The light is lit before the port check; Poll later sets it from the real output queue.
    SetLight(Light::Transmit, true);
    if (!port_) return false;
    return port_->Write(static_cast<const std::uint8_t*>(data), count);
}

bool ControllerSession::ReadByte(std::uint8_t* byte) {
    if (!port_ || !readAhead_.Next(*port_, byte)) return false;
    // Each byte taken restarts the silence clock that Silent() measures against silenceLimitMs_.
    lastHeardMs_ = loop_.NowMs();
    // What was read ahead is waiting input, as it was in the port's queue.
    if (readAhead_.Held() > 0) loop_.InputKept(port_->InputSource());
    return true;
}

// Bytes already pulled into readAhead_ are added to the system's count, so a machine sees them as
// waiting; with no port or a failed query the result is false and *in stays 0.
bool ControllerSession::InputQueue(std::uint32_t* in) {
    std::uint32_t out = 0;
    *in = 0;
    if (!port_ || !port_->QueryQueues(in, &out)) return false;
    *in += HeldInput();
    return true;
}

std::uint32_t ControllerSession::HeldInput() const {
    return static_cast<std::uint32_t>(readAhead_.Held());
}

// The watch must end while port_ still exists, since WatchInput needs its InputSource and returns
// early without a port, which would leave inputWatched_ stuck at true.
void ControllerSession::DropPort() {
    WatchInput(false);
    port_.reset();
    readAhead_.Clear();
}

void ControllerSession::WatchInput(bool on) {
    // An empty function passed to the loop removes the watch; a repeated request with the same
    // state does nothing.
    if (!port_ || inputWatched_ == on) return;
    loop_.WatchInput(port_->InputSource(), on ? std::function<void()>([this] { OnReadable(); })
                                              : std::function<void()>());
    inputWatched_ = on;
}

// Example: the system queue is empty but 3 bytes are held ahead, so in is 3, the receive light
// goes on and the holder runs. A failed query is taken as the device being gone: lights and watch
// go off and the run is told.
void ControllerSession::Poll() {
    if (!port_) return;
    std::uint32_t in = 0, out = 0;
    if (port_->QueryQueues(&in, &out)) {
        in += HeldInput();
        SetLight(Light::Transmit, out > 0);
        if (in > 0) {
            SetLight(Light::Receive, true);
            OnInput();
        } else {
            SetLight(Light::Receive, false);
        }
        return;
    }
    SetLight(Light::Receive, false);
    SetLight(Light::Transmit, false);
    // A vanished device keeps its descriptor readable: leave it to the 15 ms poll.
    WatchInput(false);
    if (run_) run_->OnPortUnanswered();
}

// A failed query gives false because Poll would then act; otherwise it is true only with no input,
// the receive light off, and the transmit light already matching whether output waits.
bool ControllerSession::PollIdle() const {
    if (!port_) return true;
    std::uint32_t in = 0, out = 0;
    return port_->QueryQueues(&in, &out) && in + HeldInput() == 0 && !rx_ && (out > 0) == tx_;
}

// The view hears only of real changes, so repeated polls with the same state cost nothing.
void ControllerSession::SetLight(Light light, bool on) {
    bool& state = light == Light::Receive ? rx_ : tx_;
    if (state == on) return;
    state = on;
    if (view_) view_->OnLightChanged(light);
}

int ControllerSession::Reopen() {
    return BeginReopen(false);
}

void ControllerSession::AwaitVanishedPort() {
    BeginReopen(true);
}

// Both waits drop the port and announce busy first. The background path returns 0 at once with the
// protocol timer killed and reopen_ driving retries through ContinueReopen. The blocking path
// sleeps between PortReturn's steps and returns 0 on Opened (ReopenAttempt has already cleared
// busy) or -1 after giving up.
int ControllerSession::BeginReopen(bool keepTimeout) {
    if (port_) DropPort();
    if (line_) line_->OnBusy(true);
    closedPhaseEndsMs_ = 0;
    const unsigned firstWaitMs = return_.Begin(loop_.NowMs(), usb_.has_value());
    if (reopenInBackground_) {
        reopening_ = true;
        // A machine that restarted the controller sets its time-out anew; one whose port went
        // away under it gets its running time-out back once the port is back: identification
        // asks again of a controller that comes back without a word.
        heldTimeoutMs_ = keepTimeout ? timeoutMs_ : std::nullopt;
        heldRun_ = false;
        loop_.KillTimer(kTimerProtocol);
        loop_.SetTimer(kTimerReopen, firstWaitMs);
        return 0;
    }
    loop_.Sleep(firstWaitMs);
    for (;;) {
        const PortReturn::Step step = NextReopenStep();
        if (step.kind == PortReturn::Step::Kind::Opened) return 0;
        if (step.kind == PortReturn::Step::Kind::GaveUp) break;
        loop_.Sleep(step.waitMs);
    }
    if (line_) line_->OnBusy(false);
    // Told after the machine that asked for the restart has returned.
    loop_.PostMsg(kMsgPortGaveUp, 0, 0);
    return -1;
}

// PortReturn is given two callbacks: whether the identity's port is listed now, and one try at
// opening it.
PortReturn::Step ControllerSession::NextReopenStep() {
    return return_.Next(
        loop_.NowMs(), [this] { return PortOfIdentity().has_value(); },
        [this] { return ReopenAttempt(); });
}

// Without a USB identity the old path_ is reused. A port that opens but fails QueryQueues is
// dropped, so the next try opens afresh.
bool ControllerSession::ReopenAttempt() {
    if (!port_) {
        // Two controllers restarting together may come back under each other's names.
        if (usb_) {
            const std::optional<std::wstring> path = PortOfIdentity();
            if (!path) return false;
            path_ = *path;
        }
        PortOpenError error;
        port_ = serial_.Open(path_, &error);
        if (!port_) return false;
    }
    std::uint32_t in, out;
    if (port_->QueryQueues(&in, &out)) {
        // Remembers when the closed phase would have ended, so the first time-out after an early
        // return is lengthened by AfterClosedPhase.
        if (loop_.NowMs() < return_.ClosedPhaseEndsMs())
            closedPhaseEndsMs_ = return_.ClosedPhaseEndsMs();
        // Counts the return as hearing from the controller, so Silent does not fire on stale time.
        MarkHeard();
        WatchInput(true);
        if (line_) line_->OnBusy(false);
        return true;
    }
    DropPort();
    return false;
}

// The same tries and waits as the blocking wait, the last try's wait included.
void ControllerSession::ContinueReopen() {
    // Opened and GaveUp both end the wait; only giving up also clears busy and posts
    // kMsgPortGaveUp.
    const PortReturn::Step step = NextReopenStep();
    if (step.kind == PortReturn::Step::Kind::Wait) {
        loop_.SetTimer(kTimerReopen, step.waitMs);
        return;
    }
    EndReopen();
    if (step.kind != PortReturn::Step::Kind::GaveUp) return;
    if (line_) line_->OnBusy(false);
    loop_.PostMsg(kMsgPortGaveUp, 0, 0);
}

void ControllerSession::EndReopen() {
    loop_.KillTimer(kTimerReopen);
    // reopening_ is cleared before the replay so RunAgain posts its message instead of holding the
    // run again.
    reopening_ = false;
    if (heldTimeoutMs_) loop_.SetTimer(kTimerProtocol, AfterClosedPhase(*heldTimeoutMs_));
    heldTimeoutMs_.reset();
    if (heldRun_) RunAgain();
    heldRun_ = false;
}

void ControllerSession::StartTimeout(unsigned ms) {
    // timeoutMs_ is kept so AwaitVanishedPort can restart the running time-out after the port
    // returns.
    timeoutMs_ = ms;
    if (reopening_)
        heldTimeoutMs_ = ms;
    else
        loop_.SetTimer(kTimerProtocol, AfterClosedPhase(ms));
}

// Example: now 1000, phase ends 1800, ms 500 gives 1300. The pending end is cleared, so only the
// first time-out is lengthened.
unsigned ControllerSession::AfterClosedPhase(unsigned ms) {
    const std::uint64_t now = loop_.NowMs();
    const std::uint64_t ends = closedPhaseEndsMs_;
    closedPhaseEndsMs_ = 0;
    return ends > now ? ms + static_cast<unsigned>(ends - now) : ms;
}

// Clearing the held value as well keeps EndReopen from re-arming a stopped time-out.
void ControllerSession::StopTimeout() {
    timeoutMs_.reset();
    heldTimeoutMs_.reset();
    loop_.KillTimer(kTimerProtocol);
}

void ControllerSession::RunAgain() {
    // The message carries lparam 1 and comes back through OnMessage to OnInput.
    if (reopening_)
        heldRun_ = true;
    else
        loop_.PostMsg(kMsgCommNotify, 0, 1);
}

bool ControllerSession::Connect(const std::wstring& name, PortOpenError* error) {
    // The same device path returns true without touching the port or error. A different open port
    // is disconnected first, so the controller is forgotten and the identity observer told.
    const std::wstring path = PortSearch(serial_).DevicePath(name);
    if (!path_.empty() && path == path_) return true;
    if (port_) Disconnect();
    return Open(path, error);
}

void ControllerSession::Disconnect() {
    // Captured before ReturnToIdle gives identification the line, which would make Idle() true.
    const bool operationCut = !Idle();
    Close();
    ForgetController();
    ReturnToIdle();
    if (identity_) identity_->OnDisconnected(operationCut);
}

bool ControllerSession::Open(const std::wstring& path, PortOpenError* error) {
    // serial_.Open always gets an error slot, the local one when the caller passes none. On
    // failure path_ and usb_ keep their old values.
    PortOpenError local;
    readAhead_.Clear();
    port_ = serial_.Open(path, error ? error : &local);
    if (!port_) return false;
    path_ = path;
    usb_ = IdentityAt(path);
    // The new port's first identification is not compared with a controller seen on another port.
    identifiedAs_.reset();
    lastHeardMs_ = loop_.NowMs();
    WatchInput(true);
    loop_.SetTimer(kTimerPortPoll, kPollPeriodMs);
    holder_ = identify_.get();
    identify_->Run(MachineEvent::DataAvailable);
    return true;
}

void ControllerSession::Close() {
    DropPort();
    loop_.KillTimer(kTimerPortPoll);
    loop_.KillTimer(kTimerReopen);
    reopening_ = false;
    heldTimeoutMs_.reset();
    heldRun_ = false;
    path_.clear();
    usb_.reset();
    SetLight(Light::Receive, false);
    SetLight(Light::Transmit, false);
}

// The silence check comes first; OnSilent may close the port, and Poll is then skipped. A reopen
// timer that fires after Close is ignored because reopening_ is false.
void ControllerSession::OnTimer(unsigned id) {
    switch (id) {
        case kTimerPortPoll:
            // The controller's silence is judged before its input is taken.
            if (Silent()) {
                run_->OnSilent();
                if (!port_) return;
            }
            Poll();
            return;
        case kTimerProtocol:
            if (port_) Dispatch(MachineEvent::TimerExpired);
            return;
        case kTimerReopen:
            if (reopening_) ContinueReopen();
            return;
        default:
            if (otherTimer_) otherTimer_(id);
    }
}

bool ControllerSession::Silent() const {
    // A port being waited for has a bound of its own.
    if (silenceLimitMs_ == 0 || !run_ || path_.empty() || reopening_) return false;
    return loop_.NowMs() - lastHeardMs_ >= silenceLimitMs_;
}

// Other messages go to the operations in join order; the first that accepts one stops the search.
void ControllerSession::OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t) {
    if (msg == kMsgCommNotify) {
        OnInput();
        return;
    }
    for (SessionOperation* operation : operations_)
        if (operation->HandleMessage(msg, wparam)) return;
}

void ControllerSession::OnInput() {
    if (reopening_)
        heldRun_ = true;
    else
        Dispatch(MachineEvent::DataAvailable);
}

void ControllerSession::Join(SessionOperation& operation) {
    operations_.push_back(&operation);
}

// Every entry for the operation is removed, so one Leave also undoes a double Join.
void ControllerSession::Leave(SessionOperation& operation) {
    operations_.erase(std::remove(operations_.begin(), operations_.end(), &operation),
                      operations_.end());
}

// holder_ is set in the constructor and only ever reassigned, so this always has a machine to run.
void ControllerSession::Dispatch(MachineEvent event) {
    holder_->Run(event);
}

LineLease ControllerSession::Hold(ProtocolMachine& machine) {
    // Detaching the previous lease first means its later end does not hand the line back under the
    // new holder.
    EndLease();
    holder_ = &machine;
    lent_ = &machine;
    return LineLease(*this);
}

void ControllerSession::GiveBack() {
    lease_ = nullptr;
    lent_ = nullptr;
    holder_ = identify_.get();
}

// Unlike GiveBack, holder_ stays as it is.
void ControllerSession::EndLease() {
    if (lease_) lease_->session_ = nullptr;
    lease_ = nullptr;
    lent_ = nullptr;
}

void ControllerSession::ReturnToIdle() {
    ResetMachines();
    holder_ = identify_.get();
}

void ControllerSession::StartApplication() {
    // The return of Reopen is not checked; identification runs next either way.
    Write("0");
    Reopen();
    ForgetInterpreter();
}

void ControllerSession::Reidentify() {
    ForgetInterpreter();
    holder_ = identify_.get();
    identify_->Run(MachineEvent::DataAvailable);
}

void ControllerSession::ResetMachines() {
    identify_->Run(MachineEvent::Reset);
    boot_->Run(MachineEvent::Reset);
    sender_->Run(MachineEvent::Reset);
    // A lent machine is reset only when it is not one of the session's own, so none is reset
    // twice.
    if (lent_ && lent_ != boot_.get() && lent_ != sender_.get()) lent_->Run(MachineEvent::Reset);
}

void ControllerSession::PostResult(TransferResult result) {
    loop_.PostMsg(kMsgTransferResult, static_cast<std::uintptr_t>(result));
}

void ControllerSession::OnFilePrompt() {
    // The line passes from the boot machine to the sender, which starts on the prompt already
    // read.
    holder_ = sender_.get();
    sender_->Run(MachineEvent::DataAvailable);
}

void ControllerSession::OnTransferStarted(std::uint32_t size) {
    transferSize_ = size;
    if (reporter_) reporter_->OnProgress(0, size);
}

void ControllerSession::OnTransferProgress(std::uint32_t offset) {
    if (reporter_) reporter_->OnProgress(offset, transferSize_);
}

void ControllerSession::OnDeviceInfoChanged() {
    if (view_) view_->OnDeviceInfoChanged();
}

void ControllerSession::OnLineRead(const LineMeaning& m) {
    if (m.interpreter) controller_.interpreter = *m.interpreter;
    if (m.zigbee) controller_.zigbee = *m.zigbee;
    if (m.platformToken) {
        DeviceInfo& d = controller_.device;
        d.platformText = Widen(*m.platformToken);
        // The platform text always follows the line, but the identity observer is told only of a
        // non-zero platform different from the known one.
        if (m.platform != 0 && m.platform != d.platform) {
            d.platform = m.platform;
            if (identity_) identity_->OnPlatformChanged();
        }
    }
    if (m.revisionLine) {
        if (m.revision) controller_.device.autobootloaderVersion = Widen(*m.revision);
        OnDeviceInfoChanged();
    }
    if (view_) view_->OnLineTaken();
}

void ControllerSession::OnInterpreter(Interpreter interpreter) {
    controller_.interpreter = interpreter;
}

void ControllerSession::OnPlatformRead(std::uint32_t platform) {
    controller_.interpreter = Interpreter::Application;
    controller_.device.platform = platform;
    controller_.device.platformText = Format(L"%u", platform);
    if (view_) view_->OnPlatformRead();
}

void ControllerSession::OnModelRead(std::uint32_t model) {
    // A model of 0 leaves the known model in place, yet the view is still told.
    if (model != 0) controller_.device.model = model;
    controller_.interpreter = Interpreter::Application;
    if (view_) view_->OnModelChanged();
    OnDeviceInfoChanged();
}

void ControllerSession::OnDatabaseVersionRead(std::uint32_t version) {
    controller_.device.databaseVersion = version;
}

void ControllerSession::OnPasswordRead(std::uint32_t password) {
    controller_.device.password = password;
}

void ControllerSession::OnFirmwareVersionRead(const std::wstring& version) {
    controller_.device.firmwareVersion = version;
    OnDeviceInfoChanged();
}

// Example: the first identification stores platform 3, model 7; after a restart, 3 and 8 tells the
// run OnIdentityChanged and skips the identity observer.
void ControllerSession::OnIdentified() {
    const DeviceInfo& device = controller_.device;
    const std::pair<std::uint32_t, std::uint32_t> now{device.platform, device.model};
    // Only an application's identification names both; a bootloader's leaves them open. The
    // window shows whatever controller is there; a run must not go on with another one.
    if (run_ && controller_.interpreter == Interpreter::Application && now.first != 0) {
        if (identifiedAs_ && *identifiedAs_ != now) {
            run_->OnIdentityChanged();
            return;
        }
        identifiedAs_ = now;
    }
    if (identity_) identity_->OnIdentified();
}

std::optional<UsbIdentity> ControllerSession::IdentityAt(const std::wstring& path) {
    const std::vector<PortListing> ports = serial_.ListPorts();
    const PortListing* port = ListedPortAt(ports, serial_, path);
    // None both for a path not in the list and for a listed port without USB data.
    return port ? port->usb : std::nullopt;
}

// Example: two listings match usb_ and one sits at usb_'s physicalPath, so that one is returned;
// zero matches, or two still left, give none.
std::optional<std::wstring> ControllerSession::PortOfIdentity() {
    const std::vector<PortListing> ports = serial_.ListPorts();
    std::vector<const PortListing*> found;
    for (const PortListing& port : ports)
        if (port.usb && SameDevice(*port.usb, *usb_)) found.push_back(&port);
    // Two devices that report one serial number: this controller is the one in its own socket.
    // Taking the other would send this run's files and points to another controller.
    if (found.size() > 1)
        std::erase_if(found, [this](const PortListing* port) {
            return port->usb->physicalPath != usb_->physicalPath;
        });
    if (found.size() != 1) return std::nullopt;
    return serial_.DevicePath(found.front()->name);
}

void ControllerSession::OnIdentifyIdle() {
    if (run_) run_->OnIdentifyIdle();
}

void ControllerSession::OnSourceFailed() {
    // Logged at level 2; the transfer's outcome still arrives through OnTransferResult.
    log_.Line(2, TextId::FileSeekFailed);
}

}  // namespace tw
