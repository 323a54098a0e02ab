#include "protocol/identify_machine.h"

#include "base/text_format.h"
#include "protocol/frame_codec.h"
#include "protocol/line_classifier.h"

namespace tw {

namespace {
// Two CAN bytes: how either end of a YMODEM transfer aborts it.
constexpr std::string_view kCancelTransfer = "\x18\x18";
}  // namespace

void IdentifyMachine::Run(MachineEvent event) {
    if (event == MachineEvent::Reset) {
        ClearLine();
        requestTimeouts_ = 0;
        state_ = IdStart;
        link_.StopTimeout();
        return;
    }
    Intake();
    Act(event);
}

void IdentifyMachine::Intake() {
    bytesRead_ = 0;
    for (;;) {
        const Interpreter before = c_.interpreter;
        std::uint8_t b;
        if (!link_.ReadByte(&b)) break;
        ++bytesRead_;
        // A kept reply nobody took gives way to the next line.
        if (lineComplete_ && !line_.EndsLine(b)) ClearLine();
        if (line_.Take(b)) {
            std::string& line = line_.Text();
            if (line.find("NIMRA_ID_STR") != std::string::npos) {
                // A (re)starting application: identify it from the model request on, or from
                // the start while its platform is still unknown (it was found in a bootloader).
                report_.OnInterpreter(Interpreter::Application);
                ClearLine();
                state_ = c_.device.platform == 0 ? IdStart : IdRequestModel;
                continue;
            }
            if (line.find("(Revision ") != std::string::npos) revisionSeen_ = true;
            std::uint32_t prompt = kPromptNone;
            TakeLine(line, report_, &prompt);
            lineComplete_ = !line.empty();
            if (c_.interpreter == Interpreter::AutoBootloader &&
                before != Interpreter::AutoBootloader)
                link_.Write("7");
            if (prompt == kPromptFileWanted) {
                // A bootloader that reads its menu key by key took a digit of a request as a
                // component key and now waits for a file nobody asked for. The autobootloader
                // restarts on the first digit of every request ("0"), so this is the
                // minibootloader: cancel the transfer and leave it at its menu.
                link_.Write(kCancelTransfer);
                if (c_.interpreter == Interpreter::Undetermined)
                    report_.OnInterpreter(Interpreter::MiniBootloader);
                ClearLine();
                state_ = IdStart;
                break;
            }
            // A kept line may be a reply: let the state look at it before reading on, so a
            // reply followed at once by more text is not lost.
            if (lineComplete_) break;
        }
    }
}

bool IdentifyMachine::TakeReply(std::uint16_t point, ReplyFrame* reply) {
    if (!HasCompleteLine()) return false;
    const bool ok = DecodeReplyTo(line_.Text(), kFunctionRead, point, reply);
    ClearLine();
    // More may be waiting behind a line that was not ours.
    if (!ok) link_.RunAgain();
    return ok;
}

void IdentifyMachine::Request(std::string_view frame, TextId textId, enum State next) {
    log_.Line(0, textId);
    link_.Write(frame);
    link_.Write("\r");
    state_ = next;
    link_.StartTimeout(kRequestTimeoutMs);
}

void IdentifyMachine::ReadRequest(std::uint16_t point, enum State next) {
    link_.Write(BuildReadRequest(point));
    state_ = next;
    link_.StartTimeout(kRequestTimeoutMs);
}

namespace {
// Platform and model travel in the last data byte.
unsigned LastDataByte(const ReplyFrame& r) {
    return r.dataLength ? r.data[r.dataLength - 1] : 0;
}
}  // namespace

const IdentifyMachine::PointRead& IdentifyMachine::PointReadOf(enum State await) {
    static constexpr PointRead kReads[] = {
        {IdAwaitDatabaseVersion, IdRequestDatabaseVersion, kPointDatabaseVersion,
         IdRequestPassword},
        {IdAwaitPassword, IdRequestPassword, kPointPassword, IdRequestFirmwareVersion},
        {IdAwaitFirmwareVersion, IdRequestFirmwareVersion, kPointFirmwareVersion, IdDone},
    };
    for (const PointRead& read : kReads)
        if (read.await == await) return read;
    return kReads[2];
}

void IdentifyMachine::Finish() {
    state_ = IdDone;
    link_.StopTimeout();
    listener_.OnIdentified();
    link_.RunAgain();
}

void IdentifyMachine::RetryOrGiveUp(enum State requestState) {
    ClearLine();
    if (++requestTimeouts_ >= kMaxRequestTimeouts) {
        link_.StopTimeout();
        state_ = IdDone;
    } else {
        state_ = requestState;
    }
    ReRun();
}

void IdentifyMachine::Act(MachineEvent event) {
    const bool timeout = event == MachineEvent::TimerExpired;
    switch (state_) {
        case IdStart:
            if (c_.interpreter == Interpreter::AutoBootloader) {
                link_.Write("7");
                state_ = IdDone;
                link_.StartTimeout(kRequestTimeoutMs);
            } else if (c_.interpreter == Interpreter::MiniBootloader) {
                link_.Write("\r");
                state_ = IdDone;
                link_.StartTimeout(kRequestTimeoutMs);
            } else {
                Request(kFrameReadPlatform, TextId::RequestingPlatform, IdAwaitPlatform);
            }
            return;

        case IdAwaitPlatform:
            if (c_.interpreter != Interpreter::Undetermined && c_.device.platform != 0) {
                // Known already (a "Platform: " line, or an earlier identification).
                link_.StopTimeout();
                state_ = IdDone;
                ReRun();
            } else if (timeout) {
                ClearLine();
                if (++requestTimeouts_ >= kMaxRequestTimeouts) link_.StopTimeout();
                state_ = IdStart;
                ReRun();
            } else if (ReplyFrame reply; TakeReply(kPointPlatform, &reply)) {
                link_.StopTimeout();
                report_.OnPlatformRead(LastDataByte(reply));
                state_ = IdRequestAppInfo;
                ReRun();
            }
            return;

        case IdRequestAppInfo:
            revisionSeen_ = infoHeard_ = false;
            Request(kFrameAppInfo, TextId::RequestingAppInfo, IdAwaitAppInfo);
            return;

        case IdAwaitAppInfo:
            // The lines themselves ("Platform: ", "(Revision ") are taken by the intake; the
            // next request waits until the print is over, or its rest would meet it.
            if (revisionSeen_ || (timeout && infoHeard_)) {
                link_.StopTimeout();
                ClearLine();
                state_ = IdRequestModel;
                ReRun();
            } else if (timeout) {
                RetryOrGiveUp(IdRequestAppInfo);
            } else if (bytesRead_ > 0 && c_.interpreter != Interpreter::Undetermined) {
                infoHeard_ = true;
                link_.StartTimeout(kInfoQuietMs);
            }
            return;

        case IdRequestModel:
            Request(kFrameReadModel, TextId::RequestingModel, IdAwaitModel);
            return;

        case IdAwaitModel:
            if (timeout) {
                RetryOrGiveUp(IdRequestModel);
            } else if (ReplyFrame reply; TakeReply(kPointModel, &reply)) {
                link_.StopTimeout();
                report_.OnModelRead(LastDataByte(reply));
                state_ = IdRequestDatabaseVersion;
                ReRun();
            }
            return;

        case IdRequestDatabaseVersion:
            ReadRequest(kPointDatabaseVersion, IdAwaitDatabaseVersion);
            return;
        case IdRequestPassword:
            ReadRequest(kPointPassword, IdAwaitPassword);
            return;
        case IdRequestFirmwareVersion:
            ReadRequest(kPointFirmwareVersion, IdAwaitFirmwareVersion);
            return;

        case IdAwaitDatabaseVersion:
        case IdAwaitPassword:
        case IdAwaitFirmwareVersion: {
            const PointRead& read = PointReadOf(state_);
            if (timeout) {
                // The request goes out once more, and then the next one follows at once.
                state_ = read.request;
                ReRun();
                link_.StopTimeout();
                if (read.next == IdDone) {
                    Finish();
                } else {
                    state_ = read.next;
                    ReRun();
                }
                return;
            }
            ReplyFrame reply;
            if (!TakeReply(read.point, &reply)) return;
            const bool accepted = reply.status == 0;
            if (read.await == IdAwaitDatabaseVersion) {
                report_.OnDatabaseVersionRead(accepted ? reply.Word() : 0);
            } else if (read.await == IdAwaitPassword) {
                report_.OnPasswordRead(accepted ? reply.Word() : 0xFFFFFFFFu);
            } else {
                report_.OnFirmwareVersionRead(accepted ? Widen(reply.Text()) : std::wstring());
                Finish();
                return;
            }
            link_.StopTimeout();
            state_ = read.next;
            ReRun();
            return;
        }

        case IdDone:
            link_.StopTimeout();
            ClearLine();
            listener_.OnIdentifyIdle();
            return;
    }
}

}  // namespace tw
