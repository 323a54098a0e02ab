// Finds out which program answers on the line and, from the application, reads the
// controller's identity, reporting each part as it is read.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/controller.h"
#include "protocol/frame_codec.h"
#include "protocol/line_assembler.h"

namespace tw {

// What identification tells whoever runs it, beside what it learns of the controller.
class IdentifyListener {
  public:
    virtual ~IdentifyListener() = default;
    // The identity is complete: what depends on it (the package's updates) can follow.
    virtual void OnIdentified() = 0;
    // The machine ran with identification over (the job waiting for it may go on).
    virtual void OnIdentifyIdle() = 0;
};

class IdentifyMachine : public ConnectionMachine {
  public:
    enum State {
        IdStart,           // send the platform request (or the bootloader's nudge)
        IdAwaitPlatform,   // the platform reply, or the request again every 5 s
        IdRequestAppInfo,  // ask the application to print its information lines
        IdAwaitAppInfo,    // the information lines, up to their revision line
        IdRequestModel,
        IdAwaitModel,
        IdRequestDatabaseVersion,
        IdAwaitDatabaseVersion,
        IdRequestPassword,
        IdAwaitPassword,
        IdRequestFirmwareVersion,
        IdAwaitFirmwareVersion,
        IdDone,  // identified; the command-line job continues from here
    };

    // Time allowed for each answer.
    static constexpr unsigned kRequestTimeoutMs = 5000;
    // Time-outs of the platform, information and model requests together after
    // which identification ends with what it has.
    static constexpr unsigned kMaxRequestTimeouts = 3;
    // The information lines end with the revision line. Should one not come, the print counts
    // as complete after this long without a byte: a USB device sends one print in packets a
    // few milliseconds apart (3 ms at most measured), so a quarter second of silence is the
    // end of it, and still short against the request's time-out.
    static constexpr unsigned kInfoQuietMs = 250;

    IdentifyMachine(const MachineContext& context, IdentifyListener& listener)
        : ConnectionMachine(context), listener_(listener) {}
    void Run(MachineEvent event) override;
    enum State State() const { return state_; }

  private:
    void Intake();
    void Act(MachineEvent event);
    void ReRun() { Run(MachineEvent::DataAvailable); }
    void Request(std::string_view frame, TextId textId, enum State next);
    void ReadRequest(std::uint16_t point, enum State next);
    // The last three reads, one point each: the state awaiting its reply, the state that sends
    // its request, the point, and the state that follows (the firmware version's is the last).
    struct PointRead {
        enum State await;
        enum State request;
        std::uint16_t point;
        enum State next;
    };
    static const PointRead& PointReadOf(enum State await);
    // A reply line waits in the buffer, complete (its terminator seen).
    bool HasCompleteLine() const { return !line_.Text().empty() && lineComplete_; }
    // Takes the complete line when it is the reply to a read of `point`; any other complete
    // line is dropped. Replies are matched by the function and address they carry, so a late
    // or repeated reply never passes for the answer to another request.
    bool TakeReply(std::uint16_t point, ReplyFrame* reply);
    void ClearLine() {
        line_.Clear();
        lineComplete_ = false;
    }
    void Finish();
    // A time-out of the information or model request: ask again, or end with what we have.
    void RetryOrGiveUp(enum State requestState);

    IdentifyListener& listener_;
    LineAssembler line_{LineAssembler::Ends::AtControlOrBang};
    bool lineComplete_ = false;
    std::size_t bytesRead_ = 0;  // by this call's intake
    bool revisionSeen_ = false;  // the information print's revision line has ended
    bool infoHeard_ = false;     // part of the information print has arrived
    unsigned requestTimeouts_ = 0;
    enum State state_ = IdStart;
};

}  // namespace tw
