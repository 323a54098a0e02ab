#include "protocol/identify_machine.h"

#include "base/text_format.h"
#include "protocol/frame_codec.h"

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
        w_.StopProtocolTimer();
        return;
    }
    Intake();
    Act(event);
}

void IdentifyMachine::Intake() {
    bytesRead_ = 0;
    for (;;) {
        const Interpreter before = w_.interpreter;
        std::uint8_t b;
        if (!w_.ReadPortByte(&b)) break;
        ++bytesRead_;
        // A kept reply nobody took gives way to the next line.
        if (lineComplete_ && !line_.EndsLine(b)) ClearLine();
        if (line_.Take(b)) {
            std::string& line = line_.Text();
            if (line.find("NIMRA_ID_STR") != std::string::npos) {
                // A (re)starting application: identify it from the model request on, or from
                // the start while its platform is still unknown (it was found in a bootloader).
                w_.interpreter = Interpreter::Application;
                ClearLine();
                state_ = w_.deviceInfo.platform == 0 ? IdStart : IdRequestModel;
                continue;
            }
            if (line.find("(Revision ") != std::string::npos) revisionSeen_ = true;
            std::uint32_t prompt = 9;
            w_.ClassifyLine(line, &prompt);
            lineComplete_ = !line.empty();
            if (w_.interpreter == Interpreter::AutoBootloader &&
                before != Interpreter::AutoBootloader)
                w_.WritePort("7");
            if (prompt == 2) {
                // A bootloader that reads its menu key by key took a digit of a request as a
                // component key and now waits for a file nobody asked for. The autobootloader
                // restarts on the first digit of every request ("0"), so this is the
                // minibootloader: cancel the transfer and leave it at its menu.
                w_.WritePort(kCancelTransfer);
                if (w_.interpreter == Interpreter::Undetermined)
                    w_.interpreter = Interpreter::MiniBootloader;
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
    if (!ok) w_.KickMachine();
    return ok;
}

void IdentifyMachine::Request(std::string_view frame, unsigned textId, unsigned next) {
    w_.Line(0, textId);
    w_.WritePort(frame);
    w_.WritePort("\r");
    state_ = next;
    w_.StartProtocolTimer(kRequestTimeoutMs);
}

void IdentifyMachine::ReadRequest(std::uint16_t point, unsigned next) {
    w_.WritePort(BuildReadRequest(point));
    state_ = next;
    w_.StartProtocolTimer(kRequestTimeoutMs);
}

namespace {
// Platform and model travel in the last data byte.
unsigned LastDataByte(const ReplyFrame& r) {
    return r.dataLength ? r.data[r.dataLength - 1] : 0;
}
}  // namespace

void IdentifyMachine::Finish() {
    state_ = IdDone;
    w_.StopProtocolTimer();
    if (!w_.package.packagePath.empty()) {
        w_.package.OpenPackage(w_.PackageView(), true);
        w_.RefreshUploadButton();
    }
    w_.Loop().PostMsg(kMsgCommNotify, 0, 0);
}

void IdentifyMachine::RetryOrGiveUp(unsigned requestState) {
    ClearLine();
    if (++requestTimeouts_ >= kMaxRequestTimeouts) {
        w_.StopProtocolTimer();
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
            if (w_.interpreter == Interpreter::AutoBootloader) {
                w_.WritePort("7");
                state_ = IdDone;
                w_.StartProtocolTimer(kRequestTimeoutMs);
            } else if (w_.interpreter == Interpreter::MiniBootloader) {
                w_.WritePort("\r");
                state_ = IdDone;
                w_.StartProtocolTimer(kRequestTimeoutMs);
            } else {
                Request(kFrameReadPlatform, 1029, IdAwaitPlatform);
            }
            return;

        case IdAwaitPlatform:
            if (w_.interpreter != Interpreter::Undetermined && w_.deviceInfo.platform != 0) {
                // Known already (a "Platform: " line, or an earlier identification).
                w_.StopProtocolTimer();
                state_ = IdDone;
                ReRun();
            } else if (timeout) {
                ClearLine();
                if (++requestTimeouts_ >= kMaxRequestTimeouts) w_.StopProtocolTimer();
                state_ = IdStart;
                ReRun();
            } else if (ReplyFrame reply; TakeReply(kPointPlatform, &reply)) {
                w_.StopProtocolTimer();
                w_.interpreter = Interpreter::Application;
                w_.deviceInfo.platform = LastDataByte(reply);
                w_.deviceInfo.platformText = Format(L"%u", w_.deviceInfo.platform);
                w_.ShowDeviceInfo();
                w_.RefreshUploadButton();
                state_ = IdRequestAppInfo;
                ReRun();
            }
            return;

        case IdRequestAppInfo:
            revisionSeen_ = infoHeard_ = false;
            Request(kFrameAppInfo, 1030, IdAwaitAppInfo);
            return;

        case IdAwaitAppInfo:
            // The lines themselves ("Platform: ", "(Revision ") are taken by the intake; the
            // next request waits until the print is over, or its rest would meet it.
            if (revisionSeen_ || (timeout && infoHeard_)) {
                w_.StopProtocolTimer();
                ClearLine();
                state_ = IdRequestModel;
                ReRun();
            } else if (timeout) {
                RetryOrGiveUp(IdRequestAppInfo);
            } else if (bytesRead_ > 0 && w_.interpreter != Interpreter::Undetermined) {
                infoHeard_ = true;
                w_.StartProtocolTimer(kInfoQuietMs);
            }
            return;

        case IdRequestModel:
            Request(kFrameReadModel, 1031, IdAwaitModel);
            return;

        case IdAwaitModel:
            if (timeout) {
                RetryOrGiveUp(IdRequestModel);
            } else if (ReplyFrame reply; TakeReply(kPointModel, &reply)) {
                w_.StopProtocolTimer();
                if (unsigned model = LastDataByte(reply); model != 0) w_.deviceInfo.model = model;
                w_.interpreter = Interpreter::Application;
                w_.ShowModel();
                w_.ShowDeviceInfo();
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
                w_.StopProtocolTimer();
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
                w_.deviceInfo.databaseVersion = accepted ? reply.Word() : 0;
            } else if (state_ == IdAwaitPassword) {
                w_.deviceInfo.password = accepted ? reply.Word() : 0xFFFFFFFFu;
            } else {
                w_.deviceInfo.firmwareVersion = accepted ? Widen(reply.Text()) : std::wstring();
                w_.ShowDeviceInfo();
                Finish();
                return;
            }
            w_.StopProtocolTimer();
            state_ = request + 2;
            ReRun();
            return;
        }

        case IdDone:
            w_.StopProtocolTimer();
            ClearLine();
            if (w_.CommandLineMode() && !w_.ContinueCommandLineRun())
                w_.EndCommandLineRun(ExitCode::Failure);
            return;
    }
}

}  // namespace tw
