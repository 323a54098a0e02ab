#include "session/mode_operation.h"

#include "protocol/frame_codec.h"

namespace tw {

ModeOperation::ModeOperation(ControllerSession& session) : session_(session) {}

ModeOperation::~ModeOperation() = default;

void ModeOperation::Start(std::uint16_t mode, Done done) {
    done_ = std::move(done);
    result_ = ModeResult{};
    lines_.Clear();
    if (!session_.Write(BuildWriteRequest(kFunctionWrite, kPointOperationalMode, mode))) {
        result_.kind = ModeResult::Kind::NotSent;
        Finish();
        return;
    }
    lease_ = session_.Hold(*this);
    session_.StartTimeout(kModePauseMs);
}

void ModeOperation::Run(MachineEvent event) {
    switch (event) {
        case MachineEvent::Reset:
            done_ = nullptr;
            return;
        case MachineEvent::DataAvailable: {
            // A refusal must not pass for success; what else the controller says is not ours.
            // Every byte is taken, even after a refusal: input left waiting would be announced
            // again at once, for the rest of the pause.
            std::uint8_t b;
            while (session_.ReadByte(&b)) {
                if (!lines_.Take(b)) continue;
                ReplyFrame reply;
                if (result_.kind == ModeResult::Kind::Set &&
                    DecodeReplyTo(lines_.Text(), kFunctionWrite, kPointOperationalMode, &reply) &&
                    reply.status != 0) {
                    result_.kind = ModeResult::Kind::Refused;
                    result_.status = reply.status;
                }
                lines_.Clear();
            }
            return;
        }
        case MachineEvent::TimerExpired:
            session_.StopTimeout();
            Run(MachineEvent::DataAvailable);
            Finish();
            return;
    }
}

void ModeOperation::Finish() {
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(result_);
}

}  // namespace tw
