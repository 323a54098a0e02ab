// The command-line job once the controller has been identified, and the job's start.
#include "app/command_line_run.h"
#include "app/console_progress.h"
#include "app/text_format.h"
#include "backup/backup_procedure.h"
#include "image/standby_group.h"
#include "image/standby_image.h"
#include "protocol/frame_codec.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"
#include "ui/memory_controls.h"

namespace tw {

namespace {
// The controller's answer to a mode write is awaited this long; a mode that restarts the
// controller may leave it unanswered.
constexpr unsigned kModePauseMs = 1000;
constexpr unsigned kTextModeNotSent = 1114;  // "ERROR: Unable to send operational mode %u to %s"
constexpr unsigned kTextModeRefused = 1115;  // status, point and mode
}  // namespace

// Opens the port given on the command line, writes the mode to the operational-mode point, waits,
// then reads what arrived. It returns false for a bad port, a failed write or a reply that refuses
// the write. Silence counts as success, because a mode that restarts the controller may never
// answer.
bool MainWnd::SetOperationalMode() {
    const std::wstring name = commandLine_->port.value_or(L"");
    if (!ConnectPort(name)) {
        ConsoleWrite(2, L"Requested communications port not valid: " + name);
        return false;
    }
    ConsoleWrite(L"Setting test mode on Nimra...\r\n");
    // With no mode given, 0 is written.
    const unsigned mode = commandLine_->mode.value_or(0);
    if (!WritePort(BuildWriteRequest(kFunctionWrite, kPointOperationalMode,
                                     static_cast<std::uint16_t>(mode)))) {
        ConsoleWrite(2, Format(Text(kTextModeNotSent), mode, name) + L"\r\n");
        return false;
    }
    loop_.Sleep(kModePauseMs);
    // Look at what came back during the pause: a refusal must not pass for success.
    std::string line;
    std::uint8_t b;
    // Bytes build a line until '!' or a control byte ends it. The signed cast also makes bytes of
    // 0x80 and above end a line. The 256-character cap keeps a stream with no terminators from
    // growing the line without bound.
    while (ReadPortByte(&b)) {
        if (b != '!' && static_cast<std::int8_t>(b) >= 0x20) {
            if (line.size() < 256) line += static_cast<char>(b);
            continue;
        }
        ReplyFrame reply;
        // Only a write reply for this same point with a nonzero status counts as a refusal; any
        // other line, valid or not, is dropped.
        if (IsValidReply(line) && DecodeReply(std::string_view(line).substr(1), &reply) &&
            reply.function == kFunctionWrite && reply.address == kPointOperationalMode &&
            reply.status != 0) {
            ConsoleWrite(2,
                         Format(Text(kTextModeRefused), reply.status, kPointOperationalMode, mode) +
                             L"\r\n");
            return false;
        }
        line.clear();
    }
    return true;
}

// Returns 0 to keep the run going and -1 to end it in failure. All five component boxes are
// cleared first, so a component is sent only if its box is checked again below.
int MainWnd::ContinueCommandLineRun() {
    const CommandLineOptions& o = *commandLine_;
    for (int id :
         {ctl::kUseFirmware, ctl::kUseFonts, ctl::kUseBootloader, ctl::kUseLua, ctl::kUseXcm})
        controls_.SetChecked(id, false);
    // A mode request is a job of its own: it runs once, disconnects and quits the loop with 0,
    // without any upload.
    if (o.mode) {
        if (modeJobDone_) return 0;
        modeJobDone_ = true;
        if (!SetOperationalMode()) return -1;
        DisconnectPort();
        loop_.Quit(0);
        return 0;
    }
    // The job starts once; later events in this state find it running.
    if (jobStarted_) return 0;
    jobStarted_ = true;
    if (o.luaFile) {
        controls_.SetText(ctl::kLuaPath, *o.luaFile);
        OnCommand(ctl::kLuaFromFile, 0);
    } else {
        controls_.SetText(ctl::kLuaPath, L"");
        OnCommand(ctl::kLuaNone, 0);
    }
    if (o.standbyFile) {
        // A picture that fails its check ends the run before anything is sent.
        if (int code = ValidateStandbyImageFile(*o.standbyFile); code != kStandbyValid) {
            // Validation codes map onto message ids from 1000 up; for example, code 3 shows text
            // 1003.
            Line(2, 1000u + static_cast<unsigned>(code));
            return -1;
        }
        controls_.SetText(ctl::kStandbyPath, *o.standbyFile);
        standby->OnFromFile();
        standby->OnPathChanged();
    }
    if (o.password) enteredPassword = ParsePasswordNumber(*o.password);
    // Backup, restore and a named update all need the package opened first; with no package option
    // the path is empty.
    if (o.backupFile || o.restoreFile || o.updateName) {
        package.packagePath = o.package.value_or(L"");
        if (package.OpenPackage(PackageView(), true) != kOpenLoaded) return -1;
        if (o.updateName) {
            // The name must match a list entry exactly. The selection is then replayed through
            // OnCommand.
            const int at = controls_.FindStringExact(ctl::kUpdatesList, *o.updateName);
            if (at < 0) {
                ConsoleWrite(2,
                             L"Unable to find the specified update: '" + *o.updateName + L"'\r\n");
                return -1;
            }
            controls_.SetCurSel(ctl::kUpdatesList, at);
            OnCommand(ctl::kUpdatesList, 1);
            static const std::pair<int, std::uint8_t> boxes[] = {
                {ctl::kUseFirmware, kOptFirmware},
                {ctl::kUseFonts, kOptFonts},
                {ctl::kUseBootloader, kOptBootloader},
                {ctl::kUseLua, kOptLua},
                {ctl::kUseXcm, kOptXcm}};
            // Only enabled boxes take their -o bit; a disabled box stays cleared from the loop
            // above.
            for (const auto& [box, bit] : boxes)
                if (controls_.IsEnabled(box))
                    controls_.SetChecked(box, (o.updateOptions & bit) != 0);
        }
        // Backup is tested before restore, so when both are given only the backup runs, and a
        // selected update is not uploaded.
        if (o.backupFile) return backup->StartArchiveRun(false) ? 0 : -1;
        if (o.restoreFile) return backup->StartArchiveRun(true) ? 0 : -1;
    }
    OnCommand(ctl::kUpload, 0);
    return 0;
}

// Builds the window on console-backed controls and progress, makes it the loop's sink for the run
// and clears the sink afterwards, before the window is destroyed. Returns -1 when the start fails,
// otherwise the loop's exit code.
int RunCommandLineJob(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                      Settings& settings, LogOutput& log) {
    ConsoleProgress progress([&loop] { return loop.NowMs(); }, ConsoleIsTerminal());
    CommandLineControls controls(progress);
    ProgressAwareLog progressLog(log, progress);
    QuietWindowServices services;
    MainWndDeps deps{loop, serial, controls, settings, progressLog, services, &options};
    deps.periodicPortSearch = false;
    MainWnd wnd(deps);
    loop.SetSink(&wnd);
    if (!wnd.StartCommandLine()) return -1;
    int code = loop.Run();
    loop.SetSink(nullptr);
    return code;
}

}  // namespace tw
