#include "backup/point_reply.h"

#include <cstdint>

#include "ui/main_wnd.h"

namespace tw {

namespace {
// Longer text is no reply: the buffer starts over.
constexpr std::size_t kLineLimit = 256;
}  // namespace

bool PointReplyReader::Read(MainWnd& w, ReplyFrame* reply, std::uint8_t function,
                            std::uint16_t address) {
    for (;;) {
        if (line_.size() >= kLineLimit) line_.clear();
        std::uint8_t b;
        if (!w.ReadPortByte(&b)) return false;
        if (static_cast<std::int8_t>(b) >= 0x20 && b != '!') {
            line_ += static_cast<char>(b);
            continue;
        }
        std::uint32_t prompt = 0;
        w.ClassifyLine(line_, &prompt);
        *reply = ReplyFrame{};
        // An impossible length field makes the line as worthless as a bad checksum.
        const bool ours = IsValidReply(line_) &&
                          DecodeReply(std::string_view(line_).substr(1), reply) &&
                          reply->function == function && reply->address == address;
        line_.clear();
        if (!ours) w.KickMachine();
        return ours;
    }
}

}  // namespace tw
