// Finds out which program answers on the line and, from the application, reads the
// controller's identity into DeviceInfo.
#pragma once

#include <cstdint>
#include <string>

#include "ui/main_wnd.h"

namespace tw {

class IdentifyMachine : public ProtocolMachine {
  public:
    enum State : unsigned {
        IdStart = 0,           // send the platform request (or the bootloader's nudge)
        IdAwaitPlatform = 1,   // the platform reply, or the request again every 5 s
        IdRequestAppInfo = 2,  // ask the application to print its information lines
        IdAwaitAppInfo = 3,    // any input from an identified program moves on
        IdRequestModel = 4,
        IdAwaitModel = 5,
        IdRequestDatabaseVersion = 6,
        IdAwaitDatabaseVersion = 7,
        IdRequestPassword = 8,
        IdAwaitPassword = 9,
        IdRequestFirmwareVersion = 10,
        IdAwaitFirmwareVersion = 11,
        IdDone = 12,  // identified; the command-line job continues from here
    };

    // Time allowed for each answer.
    static constexpr unsigned kRequestTimeoutMs = 5000;
    // Time-outs of the information and model requests (states 1, 3 and 5 together) after
    // which identification ends with what it has.
    static constexpr unsigned kMaxRequestTimeouts = 3;

    explicit IdentifyMachine(MainWnd& w) : w_(w) {}
    void Run(MachineEvent event) override;
    unsigned State() const { return state_; }

  private:
    void Intake();
    void Act(MachineEvent event);
    void ReRun() { Run(MachineEvent::DataAvailable); }
    void Request(std::string_view frame, unsigned textId, unsigned next);
    void ReadRequest(std::uint16_t point, unsigned next);
    // A reply line waits in the buffer, complete (its terminator seen).
    bool HasCompleteLine() const { return !line_.empty() && lineComplete_; }
    bool HasPartialLine() const { return !line_.empty() && !lineComplete_; }
    // The number in the two characters before the line's last two (its checksum).
    unsigned ByteBeforeChecksum() const;
    void ClearLine() {
        line_.clear();
        lineComplete_ = false;
    }
    void Finish();
    // A time-out of the information or model request: ask again, or end with what we have.
    void RetryOrGiveUp(unsigned requestState);

    MainWnd& w_;
    std::string line_;
    bool lineComplete_ = false;
    unsigned requestTimeouts_ = 0;
    unsigned state_ = IdStart;
};

}  // namespace tw
