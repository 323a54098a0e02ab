// What a text line from the controller says: which program prints it, a bootloader prompt,
// the platform, the autobootloader's revision, the radio module. Pure: it reads the line only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/types.h"

namespace tw {

// The prompts of the bootloaders' menus and transfers ("A2000" to "A2004").
enum : std::uint32_t {
    kPromptMiniMenu = 0,
    kPromptAutoMenu = 1,
    kPromptFileWanted = 2,
    kPromptOther = 4,
    kPromptNone = 9,
};

struct LineMeaning {
    // A recognised text line, used up; otherwise the line (a reply frame among them) is left
    // to the machine that reads it.
    bool said = false;
    std::optional<Interpreter> interpreter;
    std::optional<std::uint32_t> prompt;
    std::optional<ZigbeeDetect> zigbee;
    // A "Platform: " line with its token; `platform` is the token's number (0: none).
    std::optional<std::string> platformToken;
    std::uint32_t platform = 0;
    // A "(Revision " line, and the autobootloader's version when the line closes it.
    bool revisionLine = false;
    std::optional<std::string> revision;
};

LineMeaning ClassifyLine(std::string_view line);

// A line shorter than this that nobody recognised is dropped; a longer one may be a reply.
inline constexpr std::size_t kReplyKeepLength = 19;

}  // namespace tw
