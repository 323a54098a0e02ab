#include "session/mode_operation.h"

#include "protocol/frame_codec.h"
#include "protocol/line_assembler.h"

namespace tw {

ModeResult SetOperationalMode(ControllerSession& session, std::uint16_t mode) {
    ModeResult result;
    if (!session.Write(BuildWriteRequest(kFunctionWrite, kPointOperationalMode, mode))) {
        result.kind = ModeResult::Kind::NotSent;
        return result;
    }
    session.Sleep(kModePauseMs);
    // A refusal must not pass for success.
    LineAssembler lines(LineAssembler::Ends::AtControlOrBang);
    std::uint8_t b;
    while (session.ReadByte(&b)) {
        if (!lines.Take(b)) continue;
        ReplyFrame reply;
        if (DecodeReplyTo(lines.Text(), kFunctionWrite, kPointOperationalMode, &reply) &&
            reply.status != 0) {
            result.kind = ModeResult::Kind::Refused;
            result.status = reply.status;
            return result;
        }
        lines.Clear();
    }
    return result;
}

}  // namespace tw
