/*
 * Decides what one complete controller line means by substring search. A valid reply frame is
 * ruled out first. After that, the first marker found in a fixed order sets the LineMeaning
 * fields. Lines that match nothing come back with said false, as reply frames do.
 */
#include "protocol/line_classifier.h"

#include <cstdlib>

#include "protocol/frame_codec.h"

namespace tw {

namespace {

// Substring test that can also hand back the match position (npos when absent), so the caller can
// cut a value out after the marker.
bool Has(std::string_view line, std::string_view text, std::size_t* at = nullptr) {
    std::size_t p = line.find(text);
    if (at) *at = p;
    return p != std::string_view::npos;
}

// A reply frame is a value, whatever its digits spell: a point holding 0xA200 replies with
// "A2000" inside it. The boot machine keeps the frame's '!'.
bool IsReplyLine(std::string_view frame) {
    if (!frame.empty() && frame.back() == '!') frame.remove_suffix(1);
    return IsValidReply(frame);
}

// "Platform: <token> ...": the token's letter is a family prefix (P21, G21), the number follows.
void ReadPlatform(std::string_view line, std::size_t at, LineMeaning* m) {
    // The first space found is the marker's own, so the token is what lies between it and the next
    // space; with no space after the token nothing is set. Example: "Platform: P21 x" gives token
    // "P21", digits stops at 3, and platform is 21. A one-letter token leaves platform 0.
    std::size_t first = line.find(' ', at);
    if (first == std::string_view::npos) return;
    std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    std::string token(line.substr(first + 1, second - first - 1));
    m->platformToken = token;
    if (token.size() <= 1) return;
    std::size_t digits = 1;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
    m->platform =
        static_cast<std::uint32_t>(std::strtoul(token.substr(1, digits - 1).c_str(), nullptr, 10));
}

}  // namespace

LineMeaning ClassifyLine(std::string_view line) {
    LineMeaning m;
    std::size_t at = 0;
    m.said = true;
    // Checked before every marker, so a reply frame whose digits contain a prompt code is never
    // read as a prompt.
    if (IsReplyLine(line)) {
        m.said = false;
    } else if (Has(line, "BOOT1_ID_STR")) {
        m.interpreter = Interpreter::MiniBootloader;
    } else if (Has(line, "A2001")) {
        m.prompt = kPromptAutoMenu;
        m.interpreter = Interpreter::AutoBootloader;
    } else if (Has(line, "A2000")) {
        m.prompt = kPromptMiniMenu;
        m.interpreter = Interpreter::MiniBootloader;
    } else if (Has(line, "A2002")) {
        m.prompt = kPromptFileWanted;
    } else if (Has(line, "A2004")) {
        m.prompt = kPromptOther;
    } else if (Has(line, "Platform: ", &at)) {
        ReadPlatform(line, at, &m);
    } else if (Has(line, "(Revision ", &at)) {
        m.revisionLine = true;
        // The space found is the one inside the marker. Example: "(Revision 1.4)" gives revision
        // "1.4"; without a ')' only revisionLine is set.
        std::size_t space = line.find(' ', at);
        std::size_t close = space == std::string_view::npos ? space : line.find(')', space);
        if (close != std::string_view::npos)
            m.revision = std::string(line.substr(space + 1, close - space - 1));
    } else if (Has(line, "BOOT2_ID_STR")) {
        m.interpreter = Interpreter::AutoBootloader;
    } else if (Has(line, "ZIGBEE_DETECT_NONE")) {
        m.zigbee = ZigbeeDetect::None;
    } else if (Has(line, "ZIGBEE_DETECT_EXTERNAL")) {
        m.zigbee = ZigbeeDetect::External;
    } else if (Has(line, "ZIGBEE_DETECT_INTERNAL")) {
        m.zigbee = ZigbeeDetect::Internal;
    } else if (Has(line, "#000C0078B0FFFF2C!") || Has(line, "#000C0000207AFEF8!")) {
        // Our own requests, echoed.
    } else {
        m.said = false;
    }
    return m;
}

}  // namespace tw
