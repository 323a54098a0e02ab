// Reboots the controller into the bootloader that takes the current component, waits for it
// to settle, selects the component with its menu key and hands over to the YMODEM sender when
// the bootloader asks for the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/controller.h"
#include "protocol/line_assembler.h"

namespace tw {

// What the boot machine tells whoever runs it.
class BootListener {
  public:
    virtual ~BootListener() = default;
    // The component ends here without a transfer (skipped, or no file prompt in time).
    virtual void OnBootResult(TransferResult result) = 0;
    // The bootloader asks for the file: the sender takes the line.
    virtual void OnFilePrompt() = 0;
    // The same component came round again and again; `firmwareProblem` when the
    // minibootloader never came (the autobootloader answered in its place).
    virtual void OnBootGaveUp(bool firmwareProblem) = 0;
};

class BootMachine : public ConnectionMachine {
  public:
    enum State {
        BootStart,         // reboot into the right bootloader, or use the one running
        BootAwaitRestart,  // first sign of life after the reboot
        BootAwaitQuiet,    // wait until the bootloader stops printing, then send the key
        BootAwaitReady,    // wait for "A2002"
        BootGiveUp,        // the same component came round three times
        BootAwaitPause,    // "1" sent: the minibootloader starts the autobootloader
    };

    // Quiet time before a key is sent, and the wait for a first sign after a reboot.
    static constexpr unsigned kQuietMs = 1000;
    // Time for the bootloader to ask for the file after the key.
    static constexpr unsigned kReadyTimeoutMs = 10000;
    // Pause after "1" before the minibootloader restarts into the autobootloader.
    static constexpr unsigned kContinuePauseMs = 500;
    // Starts of the same component, after its first, at which the machine gives it up.
    static constexpr unsigned kStallLimit = 2;

    BootMachine(const MachineContext& context, BootListener& listener)
        : ConnectionMachine(context), listener_(listener) {}
    void Run(MachineEvent event) override;
    enum State State() const { return state_; }
    // The pause after "1": the controller restarts because this machine asked it to.
    bool RestartAsked() const override { return state_ == BootAwaitPause; }
    // The component the next run brings to its bootloader; `step` tells one component from
    // the next for the stall rule.
    void SetComponent(int step, const BootTarget& target) {
        step_ = step;
        target_ = target;
    }

  private:
    void Intake(std::uint32_t* promptCode);
    // Runs again at once, or, while the port is still on its way back, once it is.
    void ReRun() {
        if (link_.Reopening())
            link_.RunAgain();
        else
            Run(MachineEvent::DataAvailable);
    }
    void Skip();
    // Asks the application to restart into a bootloader, and waits for its first sign.
    void Reboot(TextId textId, std::string_view frame);

    BootListener& listener_;
    LineAssembler line_{LineAssembler::Ends::AtControl};
    std::size_t bytesRead_ = 0;  // by this call's intake
    enum State state_ = BootStart;
    unsigned stallCount_ = 0;
    int step_ = -1;
    BootTarget target_;
    int lastStep_ = -1;
    Interpreter lastInterpreter_ = Interpreter::Undetermined;
    // The radio module's answer was asked for once more before a radio component gives up.
    bool radioAskedAgain_ = false;
    // The bootloader that answered in place of the one the component needs, if any.
    Interpreter otherBootloader_ = Interpreter::Undetermined;
};

}  // namespace tw
