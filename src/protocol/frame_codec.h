// The controller's ASCII command frames and reply frames.
//
// Command: '#', length (4 hex), "00", function (2), address (4), target (2), [value (4)],
// checksum (2), '!'. The checksum is the byte sum of everything between '#' and the checksum,
// modulo 256, in upper-case hex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// The fixed frames, written as they stand.
inline constexpr std::string_view kFrameRebootAutoboot = "#000C0074B0FFFF28!";
inline constexpr std::string_view kFrameRebootMiniboot = "#000C0076B0FFFF2A!";
inline constexpr std::string_view kFrameAppInfo = "#000C0078B0FFFF2C!";
inline constexpr std::string_view kFrameReadPlatform = "#000C0000207AFEF8!";
inline constexpr std::string_view kFrameReadModel = "#000C00002012FEE3!";

inline constexpr std::uint16_t kPointPlatform = 0x207A;
inline constexpr std::uint16_t kPointModel = 0x2012;
inline constexpr std::uint16_t kPointPassword = 0x2010;
inline constexpr std::uint16_t kPointDatabaseVersion = 0xD000;
inline constexpr std::uint16_t kPointFirmwareVersion = 0xB012;
inline constexpr std::uint16_t kPointOperationalMode = 0xC032;
inline constexpr std::uint8_t kFunctionRead = 0x00;
inline constexpr std::uint8_t kFunctionWrite = 0x06;

// The two checksum characters of a frame body.
std::string FrameChecksum(std::string_view body);
std::string BuildReadRequest(std::uint16_t address);
std::string BuildWriteRequest(std::uint8_t function, std::uint16_t address, std::uint16_t value);

// A decoded reply. The data area holds at most 1016 bytes and stays zero-filled past the data,
// so data read as text is always terminated.
struct ReplyFrame {
    static constexpr std::size_t kMaxData = 1016;
    std::uint16_t dataLength = 0;
    std::uint8_t reserved = 0;
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::uint8_t target = 0;
    std::uint8_t status = 0;
    std::array<std::uint8_t, kMaxData> data{};

    // The first two data bytes, big-endian.
    std::uint16_t Word() const { return static_cast<std::uint16_t>(data[0] << 8 | data[1]); }
    // The data up to the first NUL.
    std::string Text() const;
};

// A received line (without its '!') that starts with '#', is at least 12 characters long and
// whose last two characters are the checksum of what lies between.
bool IsValidReply(std::string_view line);

// Decodes the text after the '#'. A reply whose length field is below 14, odd, or announces
// more data than the line holds or the data area takes is refused (false): nothing is read
// beyond the line and nothing stored beyond the data area.
bool DecodeReply(std::string_view afterHash, ReplyFrame* reply);
// Decodes `line` when it is a valid reply frame answering `function` on `address`. Replies are
// matched by what they carry, so a late or repeated reply never passes for another's answer.
bool DecodeReplyTo(std::string_view line, std::uint8_t function, std::uint16_t address,
                   ReplyFrame* reply);

}  // namespace tw
