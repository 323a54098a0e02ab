#include "backup/point_reply.h"

#include <cstdint>

#include "ui/main_wnd.h"

namespace tw {

bool PointReplyReader::Read(MainWnd& w, ReplyFrame* reply, std::uint8_t function,
                            std::uint16_t address) {
    for (;;) {
        std::uint8_t b;
        if (!w.ReadPortByte(&b)) return false;
        if (!line_.Take(b)) continue;
        std::string& line = line_.Text();
        std::uint32_t prompt = 0;
        w.ClassifyLine(line, &prompt);
        *reply = ReplyFrame{};
        // An impossible length field makes the line as worthless as a bad checksum.
        const bool ours = DecodeReplyTo(line, function, address, reply);
        line_.Clear();
        if (!ours) w.KickMachine();
        return ours;
    }
}

}  // namespace tw
