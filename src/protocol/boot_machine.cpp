#include "protocol/boot_machine.h"

#include "base/text_format.h"
#include "base/texts.h"
#include "protocol/frame_codec.h"
#include "protocol/line_classifier.h"

namespace tw {

namespace {

const wchar_t* BootloaderName(Interpreter interpreter) {
    return interpreter == Interpreter::MiniBootloader ? L"minibootloader" : L"autobootloader";
}

}  // namespace

void BootMachine::Intake(std::uint32_t* promptCode) {
    bytesRead_ = 0;
    for (;;) {
        lastInterpreter_ = c_.interpreter;
        std::uint8_t b;
        if (!link_.ReadByte(&b)) break;
        ++bytesRead_;
        if (!line_.Take(b)) continue;
        TakeLine(line_.Text(), report_, promptCode);
        line_.Clear();
        if (c_.zigbee == ZigbeeDetect::Undetermined &&
            c_.interpreter == Interpreter::AutoBootloader &&
            lastInterpreter_ != Interpreter::AutoBootloader)
            link_.Write("7");
        // What follows the file prompt is the receiver's, not a line.
        if (*promptCode == kPromptFileWanted && state_ == BootAwaitReady) break;
    }
}

void BootMachine::Reboot(TextId textId, std::string_view frame) {
    log_.Line(0, textId);
    link_.Write(frame);
    link_.Reopen();
    state_ = BootAwaitRestart;
    // A bootloader that stays silent must not stall the run.
    link_.StartTimeout(kQuietMs);
}

void BootMachine::Skip() {
    listener_.OnBootResult(TransferResult::Skipped);
}

void BootMachine::Run(MachineEvent event) {
    if (event == MachineEvent::Reset) {
        state_ = BootStart;
        link_.StopTimeout();
        stallCount_ = 0;
        lastStep_ = -1;
        lastInterpreter_ = Interpreter::Undetermined;
        radioAskedAgain_ = false;
        otherBootloader_ = Interpreter::Undetermined;
        line_.Clear();
        return;
    }
    if (state_ == BootAwaitPause) {
        // What the minibootloader still prints is gone with the reopen after the pause. The
        // pause is a timer, not a sleep: other controllers on the loop go on meanwhile.
        std::uint8_t b;
        while (link_.ReadByte(&b)) {
        }
        if (event != MachineEvent::TimerExpired) return;
        link_.Reopen();
        state_ = BootAwaitRestart;
        link_.StartTimeout(kQuietMs);
        return;
    }
    std::uint32_t promptCode = kPromptNone;
    Intake(&promptCode);

    if (c_.interpreter == Interpreter::Undetermined) {
        log_.Line(2, TextId::InterpreterUnknown);
        Skip();
        return;
    }
    bool gaveUpNow = false;
    if (state_ == BootStart) {
        if (step_ == lastStep_ && ++stallCount_ >= kStallLimit) {
            state_ = BootGiveUp;
            gaveUpNow = true;
        }
        lastStep_ = step_;
    }

    switch (state_) {
        case BootStart:
            if (target_.bootloader == Interpreter::MiniBootloader) {
                switch (c_.interpreter) {
                    case Interpreter::Application:
                        Reboot(TextId::RebootingToMinibootloader, kFrameRebootMiniboot);
                        break;
                    case Interpreter::AutoBootloader:
                        link_.Write("0");
                        link_.Reopen();
                        report_.OnInterpreter(Interpreter::Application);
                        ReRun();
                        break;
                    default:
                        state_ = BootAwaitQuiet;
                        link_.StartTimeout(kQuietMs);
                        break;
                }
            } else if (target_.bootloader == Interpreter::AutoBootloader) {
                switch (c_.interpreter) {
                    case Interpreter::Application:
                        Reboot(TextId::RebootingToAutobootloader, kFrameRebootAutoboot);
                        break;
                    case Interpreter::AutoBootloader:
                        state_ = BootAwaitQuiet;
                        link_.StartTimeout(kQuietMs);
                        break;
                    default:
                        link_.Write("1");
                        state_ = BootAwaitPause;
                        link_.StartTimeout(kContinuePauseMs);
                        break;
                }
            }
            return;

        case BootAwaitRestart:
            if (event == MachineEvent::TimerExpired) log_.Line(2, TextId::BootloaderNotResponding);
            state_ = BootAwaitQuiet;
            link_.StartTimeout(kQuietMs);
            return;

        case BootAwaitQuiet: {
            // Quiet means a whole second without a byte: the announcement arrives line by
            // line, and an empty queue between two of its packets is no end of it.
            std::uint32_t in = 0;
            if (!link_.InputQueue(&in) || in > 0 || bytesRead_ > 0) {
                link_.StartTimeout(kQuietMs);
                return;
            }
            if (event != MachineEvent::TimerExpired) return;
            link_.StopTimeout();
            if (c_.interpreter == Interpreter::Application ||
                c_.interpreter == Interpreter::Undetermined) {
                log_.Line(2, TextId::InterpreterUnknown);
                Skip();
                return;
            }
            if (c_.interpreter != target_.bootloader) {
                // The other bootloader answers (the autobootloader came back in place of the
                // minibootloader): its menu keys mean other components, so never send this
                // component's key to it; start over, where the stall rule catches a loop.
                otherBootloader_ = c_.interpreter;
                state_ = BootStart;
                ReRun();
                return;
            }
            if (target_.needsRadio && c_.zigbee == ZigbeeDetect::Undetermined &&
                !radioAskedAgain_) {
                // The answer to "7" was lost: no answer is no proof that there is no module.
                radioAskedAgain_ = true;
                link_.Write("7");
                link_.StartTimeout(kQuietMs);
                return;
            }
            if (target_.needsRadio && c_.zigbee == ZigbeeDetect::Undetermined) {
                log_.Line(2, TextId::RadioNotReported);
                Skip();
                return;
            }
            if (target_.needsRadio && c_.zigbee == ZigbeeDetect::None) {
                log_.Line(0, TextId::NoZigbeeSkipped);
                Skip();
                return;
            }
            const char key = target_.menuKey;
            link_.Write(std::string_view(&key, 1));
            state_ = BootAwaitReady;
            link_.StartTimeout(kReadyTimeoutMs);
            return;
        }

        case BootAwaitReady:
            if (event == MachineEvent::TimerExpired) {
                link_.StopTimeout();
                listener_.OnBootResult(TransferResult::CanceledByUser);
            } else if (promptCode == kPromptFileWanted) {
                listener_.OnFilePrompt();
            }
            return;

        case BootGiveUp: {
            stallCount_ = 0;
            // The autobootloader in place of the minibootloader means the application could
            // not be started: its firmware is broken. Whoever runs the machine says so. The
            // "0" sent meanwhile has left `interpreter` at Application, so what answered is
            // remembered apart.
            const bool firmwareProblem = gaveUpNow &&
                                         target_.bootloader == Interpreter::MiniBootloader &&
                                         (c_.interpreter == Interpreter::AutoBootloader ||
                                          otherBootloader_ == Interpreter::AutoBootloader);
            if (!firmwareProblem && otherBootloader_ != Interpreter::Undetermined)
                log_.Line(2, Said(TextId::WrongBootloader, BootloaderName(otherBootloader_),
                                  BootloaderName(target_.bootloader)));
            else if (!firmwareProblem)
                log_.Line(2, TextId::BootloaderNotReached);
            listener_.OnBootGaveUp(firmwareProblem);
            return;
        }

        case BootAwaitPause:
            // Taken before the intake, above.
            return;
    }
}

}  // namespace tw
