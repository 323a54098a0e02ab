/*
 * Builds request frames with their checksum and checks and decodes reply frames. A received line
 * passes IsValidReply first (leading '#', minimum length, checksum). DecodeReply then reads the
 * fixed-position hex fields of the text after the '#' and the data pairs that follow.
 * DecodeReplyTo chains both and keeps the reply only when its function and address match the
 * request.
 */
#include "protocol/frame_codec.h"

#include <cstdio>

namespace tw {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The header fields: an unsigned base-16 conversion of exactly their characters, leading
// hex digits only (like strtoul on a copy of the field).
unsigned HexField(std::string_view s) {
    unsigned v = 0;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // A 0x prefix is skipped only when a hex digit follows it; otherwise the '0' alone is read,
    // giving 0.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        i + 2 < s.size() && HexDigit(s[i + 2]) >= 0)
        i += 2;
    for (; i < s.size() && HexDigit(s[i]) >= 0; ++i)
        v = v * 16 + static_cast<unsigned>(HexDigit(s[i]));
    return v;
}

// Data bytes: digits other than 0-9 and A-F count as 0.
std::uint8_t DataNibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

}  // namespace

std::string FrameChecksum(std::string_view body) {
    unsigned sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    char out[3];
    // Only the low byte counts: a sum of 0x1F8 gives "F8"; the buffer holds the two digits and the
    // terminator.
    std::snprintf(out, sizeof out, "%02X", sum & 0xFF);
    return out;
}

std::string BuildReadRequest(std::uint16_t address) {
    char body[32];
    // Length 000C, reserved 00 and function 00, then the address and target FE; the checksum
    // covers everything after the '#'.
    std::snprintf(body, sizeof body, "#000C0000%04X%02X", address, 0xFE);
    std::string frame = body;
    return frame + FrameChecksum(std::string_view(frame).substr(1)) + "!";
}

std::string BuildWriteRequest(std::uint8_t function, std::uint16_t address, std::uint16_t value) {
    char body[40];
    std::snprintf(body, sizeof body, "#001000%02X%04X%02X%04X", function, address, 0xFE, value);
    std::string frame = body;
    return frame + FrameChecksum(std::string_view(frame).substr(1)) + "!";
}

std::string ReplyFrame::Text() const {
    size_t n = 0;
    while (n < data.size() && data[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(data.data()), n);
}

bool IsValidReply(std::string_view line) {
    // The size check comes first, so the substr below never runs past either end.
    if (line.size() < 12 || line[0] != '#') return false;
    std::string_view body = line.substr(1, line.size() - 3);
    return FrameChecksum(body) == line.substr(line.size() - 2);
}

bool DecodeReply(std::string_view t, ReplyFrame* r) {
    *r = ReplyFrame{};
    if (t.size() < 16) return false;
    unsigned length = HexField(t.substr(0, 4));
    // Example: a length of 0x12 (18) announces two data bytes, so the line needs 22 characters.
    if (length < 14 || (length - 14) % 2 != 0) return false;
    size_t n = (length - 14) / 2;
    // Status ends at 16; then 2n data characters, then 2 checksum characters.
    if (n > ReplyFrame::kMaxData || 16 + 2 * n + 2 > t.size()) return false;
    r->dataLength = static_cast<std::uint16_t>(n);
    r->reserved = static_cast<std::uint8_t>(HexField(t.substr(4, 2)));
    r->function = static_cast<std::uint8_t>(HexField(t.substr(6, 2)));
    r->address = static_cast<std::uint16_t>(HexField(t.substr(8, 4)));
    r->target = static_cast<std::uint8_t>(HexField(t.substr(12, 2)));
    r->status = static_cast<std::uint8_t>(HexField(t.substr(14, 2)));
    // Each data byte is two characters from position 16 on; lower-case digits decode as 0 here.
    for (size_t i = 0; i < n; ++i)
        r->data[i] =
            static_cast<std::uint8_t>(DataNibble(t[16 + 2 * i]) << 4 | DataNibble(t[17 + 2 * i]));
    return true;
}

bool DecodeReplyTo(std::string_view line, std::uint8_t function, std::uint16_t address,
                   ReplyFrame* reply) {
    return IsValidReply(line) && DecodeReply(line.substr(1), reply) &&
           reply->function == function && reply->address == address;
}

}  // namespace tw
