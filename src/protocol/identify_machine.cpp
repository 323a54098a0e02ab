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
                c_.interpreter = Interpreter::Application;
                ClearLine();
                state_ = c_.device.platform == 0 ? IdStart : IdRequestModel;
                continue;
            }
            if (line.find("(Revision ") != std::string::npos) revisionSeen_ = true;
            std::uint32_t prompt = kPromptNone;
            TakeLine(line, c_, view_, &prompt);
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
                    c_.interpreter = Interpreter::MiniBootloader;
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

void IdentifyMachine::Request(std::string_view frame, TextId textId, unsigned next) {
    log_.Line(0, textId);
    link_.Write(frame);
    link_.Write("\r");
    state_ = next;
    link_.StartTimeout(kRequestTimeoutMs);
}

void IdentifyMachine::ReadRequest(std::uint16_t point, unsigned next) {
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

void IdentifyMachine::Finish() {
    state_ = IdDone;
    link_.StopTimeout();
    listener_.OnIdentified();
    link_.RunAgain();
}

void IdentifyMachine::RetryOrGiveUp(unsigned requestState) {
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
                c_.interpreter = Interpreter::Application;
                c_.device.platform = LastDataByte(reply);
                c_.device.platformText = Format(L"%u", c_.device.platform);
                listener_.OnPlatformRead();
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
                if (unsigned model = LastDataByte(reply); model != 0) c_.device.model = model;
                c_.interpreter = Interpreter::Application;
                view_.OnModelChanged();
                view_.OnDeviceInfoChanged();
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
            const unsigned request = state_ - 1;
            if (timeout) {
                // The request goes out once more, and then the next one follows at once.
                state_ = request;
                ReRun();
                link_.StopTimeout();
                if (request == IdRequestFirmwareVersion) {
                    Finish();
                } else {
                    state_ = request + 2;
                    ReRun();
                }
                return;
            }
            static const std::uint16_t points[] = {kPointDatabaseVersion, kPointPassword,
                                                   kPointFirmwareVersion};
            ReplyFrame reply;
            if (!TakeReply(points[(state_ - IdAwaitDatabaseVersion) / 2], &reply)) return;
            const bool accepted = reply.status == 0;
            if (state_ == IdAwaitDatabaseVersion) {
                c_.device.databaseVersion = accepted ? reply.Word() : 0;
            } else if (state_ == IdAwaitPassword) {
                c_.device.password = accepted ? reply.Word() : 0xFFFFFFFFu;
            } else {
                c_.device.firmwareVersion = accepted ? Widen(reply.Text()) : std::wstring();
                view_.OnDeviceInfoChanged();
                Finish();
                return;
            }
            link_.StopTimeout();
            state_ = request + 2;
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
