#include "protocol/boot_machine.h"

#include "protocol/frame_codec.h"

namespace tw {

void BootMachine::Intake(std::uint32_t* promptCode) {
    bytesRead_ = 0;
    for (;;) {
        lastInterpreter_ = w_.interpreter;
        std::uint8_t b;
        if (!w_.ReadPortByte(&b)) break;
        ++bytesRead_;
        if (!line_.Take(b)) continue;
        w_.ClassifyLine(line_.Text(), promptCode);
        line_.Clear();
        if (w_.zigbeeDetect == ZigbeeDetect::Undetermined &&
            w_.interpreter == Interpreter::AutoBootloader &&
            lastInterpreter_ != Interpreter::AutoBootloader)
            w_.WritePort("7");
        // What follows the file prompt is the receiver's, not a line.
        if (*promptCode == 2 && state_ == BootAwaitReady) break;
    }
}

void BootMachine::Skip() {
    w_.Loop().PostMsg(kMsgTransferResult, static_cast<std::uintptr_t>(TransferResult::Skipped));
}

void BootMachine::Run(MachineEvent event) {
    if (event == MachineEvent::Reset) {
        state_ = BootStart;
        w_.StopProtocolTimer();
        stallCount_ = 0;
        lastStep_ = -1;
        lastInterpreter_ = Interpreter::Undetermined;
        line_.Clear();
        return;
    }
    std::uint32_t promptCode = 9;
    Intake(&promptCode);

    if (w_.interpreter == Interpreter::Undetermined) {
        w_.Line(2, 1026);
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
                switch (w_.interpreter) {
                    case Interpreter::Application:
                        w_.Line(0, 1028);
                        w_.WritePort(kFrameRebootMiniboot);
                        w_.ReopenPort();
                        state_ = BootAwaitRestart;
                        // A silent minibootloader must not stall the run.
                        w_.StartProtocolTimer(kQuietMs);
                        break;
                    case Interpreter::AutoBootloader:
                        w_.WritePort("0");
                        w_.ReopenPort();
                        w_.interpreter = Interpreter::Application;
                        ReRun();
                        break;
                    default:
                        state_ = BootAwaitQuiet;
                        w_.StartProtocolTimer(kQuietMs);
                        break;
                }
            } else if (target_.bootloader == Interpreter::AutoBootloader) {
                switch (w_.interpreter) {
                    case Interpreter::Application:
                        w_.Line(0, 1027);
                        w_.WritePort(kFrameRebootAutoboot);
                        w_.ReopenPort();
                        state_ = BootAwaitRestart;
                        w_.StartProtocolTimer(kQuietMs);
                        break;
                    case Interpreter::AutoBootloader:
                        state_ = BootAwaitQuiet;
                        w_.StartProtocolTimer(kQuietMs);
                        break;
                    default:
                        w_.WritePort("1");
                        w_.Loop().Sleep(kContinuePauseMs);
                        w_.ReopenPort();
                        state_ = BootAwaitRestart;
                        w_.StartProtocolTimer(kQuietMs);
                        break;
                }
            }
            return;

        case BootAwaitRestart:
            if (event == MachineEvent::TimerExpired) w_.Write(2, 1103);
            state_ = BootAwaitQuiet;
            w_.StartProtocolTimer(kQuietMs);
            return;

        case BootAwaitQuiet: {
            // Quiet means a whole second without a byte: the announcement arrives line by
            // line, and an empty queue between two of its packets is no end of it.
            std::uint32_t in = 0, out = 0;
            if (!w_.QueryPortQueues(&in, &out) || in > 0 || bytesRead_ > 0) {
                w_.StartProtocolTimer(kQuietMs);
                return;
            }
            if (event != MachineEvent::TimerExpired) return;
            w_.StopProtocolTimer();
            if (w_.interpreter == Interpreter::Application ||
                w_.interpreter == Interpreter::Undetermined) {
                w_.Line(2, 1026);
                Skip();
                return;
            }
            if (w_.interpreter != target_.bootloader) {
                // The other bootloader answers (the autobootloader came back in place of the
                // minibootloader): its menu keys mean other components, so never send this
                // component's key to it; start over, where the stall rule catches a loop.
                state_ = BootStart;
                ReRun();
                return;
            }
            if (target_.needsRadio && w_.zigbeeDetect != ZigbeeDetect::External &&
                w_.zigbeeDetect != ZigbeeDetect::Internal) {
                w_.Line(0, 1070);
                Skip();
                return;
            }
            const char key = target_.menuKey;
            w_.WritePort(std::string_view(&key, 1));
            state_ = BootAwaitReady;
            w_.StartProtocolTimer(kReadyTimeoutMs);
            return;
        }

        case BootAwaitReady:
            if (event == MachineEvent::TimerExpired) {
                w_.StopProtocolTimer();
                w_.Loop().PostMsg(kMsgTransferResult,
                                  static_cast<std::uintptr_t>(TransferResult::CanceledByUser));
            } else if (promptCode == 2) {
                w_.activeMachine = kYmodemSender;
                if (ProtocolMachine* sender = w_.Machine(kYmodemSender))
                    sender->Run(MachineEvent::DataAvailable);
            }
            return;

        case BootGiveUp: {
            stallCount_ = 0;
            const bool firmwareProblem = gaveUpNow &&
                                         target_.bootloader == Interpreter::MiniBootloader &&
                                         w_.interpreter == Interpreter::AutoBootloader;
            w_.ReturnToIdle();
            if (firmwareProblem) {
                w_.Line(2, 1068);
                w_.Services().ShowMessage(1002, 1068, kBoxError);
                w_.RestoreAfterOperation();
            }
            // Nothing would ever resume the job: end it as a failure.
            if (w_.CommandLineMode()) w_.EndCommandLineRun(ExitCode::Failure);
            return;
        }
    }
}

}  // namespace tw
