// The main window's serial link: open, poll, reopen across controller restarts, the port list
// and automatic connection.
#include <algorithm>

#include "base/text_format.h"
#include "backup/backup_procedure.h"
#include "protocol/identify_machine.h"
#include "serial/port_names.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"

namespace tw {

namespace {

// Time the controller needs to restart before its port is looked for again.
constexpr unsigned kReopenFirstWaitMs = 5000;
constexpr unsigned kReopenRetryWaitMs = 1000;
constexpr int kReopenAttempts = 10;
constexpr unsigned kPollPeriodMs = 15;
constexpr std::size_t kPortNameLimit = 128;
// "ERROR: No answer from the controller on %s for %u s"
constexpr unsigned kTextSilentController = 1116;
constexpr unsigned kTextPortDidNotComeBack =
    1135;  // "ERROR: The controller's port %s did not come back"

}  // namespace

bool MainWnd::WritePort(const void* data, std::size_t count, bool light) {
    if (light) SetLight(ctl::kTransmitLight, true);
    if (!serialPort_) return false;
    return serialPort_->Write(static_cast<const std::uint8_t*>(data), count);
}

bool MainWnd::ReadPortByte(std::uint8_t* byte) {
    if (!serialPort_) return false;
    std::size_t got = 0;
    if (!serialPort_->Read(byte, 1, &got) || got != 1) return false;
    lastHeardMs_ = loop_.NowMs();
    return true;
}

void MainWnd::CheckCommandLineSilence() {
    // The machines wait without limit for a controller that stops answering, which suits a
    // technician at the window but would leave a script waiting for ever.
    if (!CommandLineMode() || portPath_.empty()) return;
    if (loop_.NowMs() - lastHeardMs_ < kCommandLineSilenceMs) return;
    Line(2, Format(Text(kTextSilentController), portPath_, kCommandLineSilenceMs / 1000));
    EndCommandLineRun(ExitCode::Failure);
}

bool MainWnd::QueryPortQueues(std::uint32_t* in, std::uint32_t* out) {
    *in = *out = 0;
    return serialPort_ && serialPort_->QueryQueues(in, out);
}

void MainWnd::OnPortReadable() {
    PollPort();
}

void MainWnd::PollPort() {
    if (!serialPort_) return;
    std::uint32_t in = 0, out = 0;
    if (QueryPortQueues(&in, &out)) {
        SetLight(ctl::kTransmitLight, out > 0);
        if (in > 0) {
            SetLight(ctl::kReceiveLight, true);
            loop_.SendMsg(kMsgCommNotify, 0, 1);
        } else {
            SetLight(ctl::kReceiveLight, false);
        }
    } else {
        SetLight(ctl::kReceiveLight, false);
        SetLight(ctl::kTransmitLight, false);
        // A vanished device keeps its descriptor readable: leave it to the 15 ms poll.
        if (inputWatched_) {
            loop_.WatchInput(serialPort_->InputSource(), nullptr);
            inputWatched_ = false;
        }
        if (CommandLineMode() && activeMachine == kIdentifyMachine) ReopenVanishedPort();
    }
}

void MainWnd::ReopenVanishedPort() {
    // The controller restarted on its own before the job began (a bootloader it was found in
    // took a key, the device reset): the window's port search would connect again; the
    // command line, with its one named port, waits for it to come back as after a restart it
    // asked for, and identification carries on. A port lost in the middle of an operation is
    // left to the silence rule: that operation cannot be resumed.
    if (ReopenPort() == 0) {
        lastHeardMs_ = loop_.NowMs();
        return;
    }
    Line(2, Format(Text(kTextPortDidNotComeBack), portPath_));
    EndCommandLineRun(ExitCode::Failure);
}

void MainWnd::SetLight(int id, bool on) {
    bool& light = id == ctl::kReceiveLight ? rx_ : tx_;
    if (light == on) return;
    light = on;
    services_.RedrawControl(id);
}

int MainWnd::ReopenPort() {
    if (serialPort_) {
        if (inputWatched_) loop_.WatchInput(serialPort_->InputSource(), nullptr);
        inputWatched_ = false;
        serialPort_.reset();
    }
    services_.SetWaitCursor(true);
    loop_.Sleep(kReopenFirstWaitMs);
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        if (!serialPort_) {
            PortOpenError error;
            serialPort_ = serial_.Open(portPath_, &error);
            if (!serialPort_) {
                loop_.Sleep(kReopenRetryWaitMs);
                continue;
            }
        }
        std::uint32_t in, out;
        if (serialPort_->QueryQueues(&in, &out)) {
            loop_.WatchInput(serialPort_->InputSource(), [this] { OnPortReadable(); });
            inputWatched_ = true;
            services_.SetWaitCursor(false);
            return 0;
        }
        serialPort_.reset();
        loop_.Sleep(kReopenRetryWaitMs);
    }
    services_.SetWaitCursor(false);
    return -1;
}

bool MainWnd::ConnectPort(const std::wstring& name, PortOpenError* error) {
    std::wstring path = serial_.DevicePath(name.substr(0, kPortNameLimit));
    if (!portPath_.empty() && path == portPath_) return true;
    if (serialPort_) DisconnectPort();
    PortOpenError local;
    serialPort_ = serial_.Open(path, error ? error : &local);
    if (!serialPort_) return false;
    portPath_ = path;
    lastHeardMs_ = loop_.NowMs();
    loop_.WatchInput(serialPort_->InputSource(), [this] { OnPortReadable(); });
    inputWatched_ = true;
    loop_.SetTimer(kTimerPortPoll, kPollPeriodMs);
    activeMachine = kIdentifyMachine;
    Identify().Run(MachineEvent::DataAvailable);
    return true;
}

void MainWnd::DisconnectPort() {
    if (activeMachine != kIdentifyMachine) RestoreAfterOperation();
    if (serialPort_) {
        if (inputWatched_) loop_.WatchInput(serialPort_->InputSource(), nullptr);
        inputWatched_ = false;
        serialPort_.reset();
    }
    package.CloseArchive();
    loop_.KillTimer(kTimerPortPoll);
    portPath_.clear();
    deviceInfo.Clear();
    ShowModel();
    interpreter = Interpreter::Undetermined;
    zigbeeDetect = ZigbeeDetect::Undetermined;
    ShowDeviceInfo();
    ResetUpdateGroup();
    RefreshStatus();
    SetLight(ctl::kReceiveLight, false);
    SetLight(ctl::kTransmitLight, false);
    ReturnToIdle();
    controls_.ResetContent(ctl::kConfigCategories);
    backup->Clear();
}

void MainWnd::RefreshPortList() {
    using ctl::kPortList;
    if (controls_.IsDroppedDown(kPortList)) return;
    controls_.ResetContent(kPortList);
    std::vector<std::wstring> names = serial_.EnumeratePorts();
    if (!names.empty()) {
        // The open port's own name: the one whose device path it is.
        std::wstring current;
        for (const std::wstring& n : names)
            if (!portPath_.empty() && serial_.DevicePath(n) == portPath_) current = n;
        bool busy = false;
        if (!portPath_.empty()) {
            PortOpenError error;
            std::unique_ptr<SerialPort> probe = serial_.Open(portPath_, &error);
            busy = !probe && error.code == kPortErrorAccessDenied;
        }
        for (const std::wstring& n : names) {
            if (n == current && !busy) continue;
            if (controls_.FindStringExact(kPortList, n) >= 0) continue;
            std::vector<std::wstring> items;
            for (int i = 0; i < controls_.GetCount(kPortList); ++i)
                items.push_back(controls_.GetItemText(kPortList, i));
            int at = SortedInsertPosition(items, n);
            if (at >= 0) controls_.InsertString(kPortList, at, n);
        }
        if (!portPath_.empty()) {
            int at = current.empty() ? -1 : controls_.FindStringExact(kPortList, current);
            if (at >= 0) {
                controls_.SetCurSel(kPortList, at);
            } else {
                DisconnectPort();
                services_.RedrawControl(kPortList);
            }
        }
    } else if (!portPath_.empty()) {
        DisconnectPort();
        services_.RedrawControl(kPortList);
    }
}

void MainWnd::AutoConnect(bool offerDriver) {
    RefreshPortList();
    if (serialPort_) return;
    std::vector<std::wstring> names = serial_.EnumeratePorts();
    int result = serial_.FindStVirtualComPort(nullptr);
    std::wstring found;
    if (!names.empty()) {
        int remembered = result;
        result = remembered;
        for (const std::wstring& n : names) {
            int r = serial_.FindStVirtualComPort(&n);
            if (r == 2) {
                found = n.substr(0, kPortNameLimit);
                result = 2;
                break;
            }
            if (r == 1) result = 1;
        }
    }
    if (result == 2) {
        if (ConnectPort(found)) {
            int at = controls_.FindStringExact(ctl::kPortList, found);
            controls_.SetCurSel(ctl::kPortList, at);
        }
    } else if (result == 0 && offerDriver && hooks.offerDriver) {
        hooks.offerDriver();
    }
}

}  // namespace tw
