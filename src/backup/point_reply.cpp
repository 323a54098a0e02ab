#include "backup/point_reply.h"

#include <cstdint>

namespace tw {

bool PointReplyReader::Read(const MachineContext& context, ReplyFrame* reply, std::uint8_t function,
                            std::uint16_t address) {
    for (;;) {
        std::uint8_t b;
        if (!context.link.ReadByte(&b)) return false;
        if (!line_.Take(b)) continue;
        std::string& line = line_.Text();
        std::uint32_t prompt = 0;
        TakeLine(line, context.controller, context.view, &prompt);
        *reply = ReplyFrame{};
        // An impossible length field makes the line as worthless as a bad checksum.
        const bool ours = DecodeReplyTo(line, function, address, reply);
        line_.Clear();
        if (!ours) context.link.RunAgain();
        return ours;
    }
}

}  // namespace tw
