// The command-line job once the controller has been identified, and the job's start.
#include "base/text_format.h"
#include "image/standby_image.h"
#include "protocol/frame_codec.h"
#include "session/mode_operation.h"
#include "ui/backup_procedure.h"
#include "ui/control_ids.h"
#include "ui/languages.h"
#include "ui/main_wnd.h"
#include "ui/memory_controls.h"
#include "ui/standby_group.h"

namespace tw {

namespace {
constexpr unsigned kTextModeNotSent = 1114;  // "ERROR: Unable to send operational mode %u to %s"
constexpr unsigned kTextModeRefused = 1115;  // status, point and mode
constexpr unsigned kTextStartingApplication = 1132;
constexpr unsigned kTextInMiniBootloader = 1133;
constexpr unsigned kTextStaysInAutoBootloader = 1134;

}  // namespace

bool MainWnd::SetOperationalMode() {
    const std::wstring name = commandLine_->port.value_or(L"");
    if (!ConnectPort(name)) {
        ConsoleWrite(2, L"Requested communications port not valid: " + name);
        return false;
    }
    ConsoleWrite(L"Setting test mode on Nimra...\r\n");
    const unsigned mode = commandLine_->mode.value_or(0);
    const ModeResult result = tw::SetOperationalMode(session_, static_cast<std::uint16_t>(mode));
    switch (result.kind) {
        case ModeResult::Kind::Set:
            return true;
        case ModeResult::Kind::NotSent:
            ConsoleWrite(2, Format(Text(kTextModeNotSent), mode, name) + L"\r\n");
            return false;
        case ModeResult::Kind::Refused:
            ConsoleWrite(
                2, Format(Text(kTextModeRefused), result.status, kPointOperationalMode, mode) +
                       L"\r\n");
            return false;
    }
    return false;
}

void MainWnd::EndCommandLineRun(ExitCode code) {
    DisconnectPort();
    loop_.Quit(static_cast<int>(code));
}

bool MainWnd::ContinueCommandLineRun() {
    const CommandLineOptions& o = *commandLine_;
    // Only the application reads command frames and tells the platform the job depends on; a
    // bootloader would take a frame's digits as menu keys.
    Interpreter& interpreter = session_.controller.interpreter;
    const DeviceInfo& deviceInfo = session_.controller.device;
    if (interpreter == Interpreter::AutoBootloader && deviceInfo.platform == 0 &&
        !applicationStarted_) {
        // Its "0" starts the application: identify that, then run the job.
        applicationStarted_ = true;
        Line(0, kTextStartingApplication);
        session_.Write("0");
        session_.Reopen();
        interpreter = Interpreter::Undetermined;
        ReturnToIdle();
        session_.RunAgain();
        return true;
    }
    if (interpreter == Interpreter::MiniBootloader ||
        (interpreter == Interpreter::AutoBootloader && deviceInfo.platform == 0)) {
        Line(2, interpreter == Interpreter::MiniBootloader ? kTextInMiniBootloader
                                                           : kTextStaysInAutoBootloader);
        return false;
    }
    for (const ComponentDef& c : kComponents)
        if (c.checkBox != 0) controls_.SetChecked(c.checkBox, false);
    if (o.mode) {
        if (modeJobDone_) return true;
        modeJobDone_ = true;
        if (!SetOperationalMode()) return false;
        EndCommandLineRun(ExitCode::Success);
        return true;
    }
    // The job starts once; later events in this state find it running.
    if (jobStarted_) return true;
    jobStarted_ = true;
    if (o.luaFile) {
        controls_.SetText(ctl::kLuaPath, *o.luaFile);
        OnCommand(ctl::kLuaFromFile, 0);
        // A refused file has had its box; the other components still go.
        update->Request(kStepCustomLua, customLuaPath.empty());
    } else {
        controls_.SetText(ctl::kLuaPath, L"");
        OnCommand(ctl::kLuaNone, 0);
    }
    // Without -s no picture is sent, whatever the window last chose.
    if (o.standbyFile) {
        // A picture that fails its check is refused; the other components still go.
        const int code = ValidateStandbyImageFile(*o.standbyFile);
        if (code != kStandbyValid) {
            Line(2, 1000u + static_cast<unsigned>(code));
        } else {
            controls_.SetText(ctl::kStandbyPath, *o.standbyFile);
            standby->OnFromFile();
            standby->OnPathChanged();
        }
        update->Request(kStepStandby, code != kStandbyValid);
    }
    if (o.password) enteredPassword = ParsePasswordNumber(*o.password);
    if (o.backupFile || o.restoreFile || o.updateName) {
        package.packagePath = o.package.value_or(L"");
        if (package.OpenPackage(PackageContext(), true) != kOpenLoaded) return false;
        if (o.updateName) {
            const int at = controls_.FindStringExact(ctl::kUpdatesList, *o.updateName);
            if (at < 0) {
                ConsoleWrite(2,
                             L"Unable to find the specified update: '" + *o.updateName + L"'\r\n");
                return false;
            }
            controls_.SetCurSel(ctl::kUpdatesList, at);
            OnCommand(ctl::kUpdatesList, 1);
            for (int step = 0; step < kComponentCount; ++step)
                if (const int box = kComponents[step].checkBox;
                    box != 0 && controls_.IsEnabled(box))
                    controls_.SetChecked(box, (o.updateOptions & ComponentBit(step)) != 0);
        }
        if (o.backupFile) return backup->StartArchiveRun(false);
        if (o.restoreFile) return backup->StartArchiveRun(true);
    }
    // Every -o letter counts as asked for, even one the selected update does not carry.
    for (int step = 0; step < kComponentCount; ++step)
        if (o.updateOptions & ComponentBit(step)) update->Request(step);
    OnCommand(ctl::kUpload, 0);
    return true;
}

}  // namespace tw
