/*
 * Reads point reply lines byte by byte through an assembler that also ends lines at '!'. Each
 * complete line is matched against the request Send remembered and the awaited function and
 * address. Await wraps Read with the time-out handling: clearing, resending, and stopping the
 * timer.
 */
#include "protocol/point_reply.h"

#include <cstdint>

namespace tw {

bool PointReplyReader::Read(const MachineContext& context, ReplyFrame* reply, std::uint8_t function,
                            std::uint16_t address) {
    for (;;) {
        std::uint8_t b;
        if (!context.link.ReadByte(&b)) return false;
        // A partial line stays in line_ between calls, so input split across reads still forms one
        // line.
        if (!line_.Take(b)) continue;
        std::string& line = line_.Text();
        std::uint32_t prompt = 0;
        TakeLine(line, context.report, &prompt);
        *reply = ReplyFrame{};
        // An impossible length field makes the line as worthless as a bad checksum.
        const bool ours = line != request_ && DecodeReplyTo(line, function, address, reply);
        line_.Clear();
        if (!ours) context.link.RunAgain();
        return ours;
    }
}

void PointReplyReader::Send(const MachineContext& context, const std::string& request) {
    request_ = request;
    // The assembler drops the '!' that ends a line, so an echoed request reads as request_ without
    // it.
    if (!request_.empty() && request_.back() == '!') request_.pop_back();
    context.link.Write(request);
}

bool PointReplyReader::Await(const MachineContext& context, MachineEvent event,
                             std::uint8_t function, std::uint16_t address, bool outstanding,
                             const std::function<void()>& resend, ReplyFrame* reply) {
    if (event == MachineEvent::TimerExpired) {
        // A half-read line is dropped so the resent request's reply is not appended to stale
        // bytes.
        Clear();
        if (outstanding) resend();
        return false;
    }
    if (!Read(context, reply, function, address)) return false;
    context.link.StopTimeout();
    return true;
}

}  // namespace tw
