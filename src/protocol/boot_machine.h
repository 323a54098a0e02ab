// Reboots the controller into the bootloader that takes the current component, waits for it
// to settle, selects the component with its menu key and hands over to the YMODEM sender when
// the bootloader asks for the file.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/line_assembler.h"
#include "ui/main_wnd.h"

namespace tw {

class BootMachine : public ProtocolMachine {
  public:
    enum State : unsigned {
        BootStart = 0,         // reboot into the right bootloader, or use the one running
        BootAwaitRestart = 1,  // first sign of life after the reboot
        BootAwaitQuiet = 2,    // wait until the bootloader stops printing, then send the key
        BootAwaitReady = 3,    // wait for "A2002"
        BootGiveUp = 4,        // the same component came round three times
    };

    // Quiet time before a key is sent, and the wait for a first sign after a reboot.
    static constexpr unsigned kQuietMs = 1000;
    // Time for the bootloader to ask for the file after the key.
    static constexpr unsigned kReadyTimeoutMs = 10000;
    // Pause after "1" before the minibootloader restarts into the autobootloader.
    static constexpr unsigned kContinuePauseMs = 500;
    static constexpr unsigned kStallLimit = 2;

    explicit BootMachine(MainWnd& w) : w_(w) {}
    void Run(MachineEvent event) override;
    unsigned State() const { return state_; }
    // The component the next run brings to its bootloader; `step` tells one component from
    // the next for the stall rule.
    void SetComponent(int step, const BootTarget& target) {
        step_ = step;
        target_ = target;
    }

  private:
    void Intake(std::uint32_t* promptCode);
    void ReRun() { Run(MachineEvent::DataAvailable); }
    void Skip();

    MainWnd& w_;
    LineAssembler line_{LineAssembler::Ends::AtControl};
    std::size_t bytesRead_ = 0;  // by this call's intake
    unsigned state_ = BootStart;
    unsigned stallCount_ = 0;
    int step_ = -1;
    BootTarget target_;
    int lastStep_ = -1;
    Interpreter lastInterpreter_ = Interpreter::Undetermined;
};

}  // namespace tw
