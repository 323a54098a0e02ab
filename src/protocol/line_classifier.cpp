// What a text line from the controller says: which program prints it, bootloader prompts,
// the platform, the autobootloader's revision and the radio module.
#include <cstdlib>

#include "base/text_format.h"
#include "protocol/frame_codec.h"
#include "ui/main_wnd.h"

namespace tw {

namespace {
// A line this long may be a reply frame for the calling machine.
constexpr std::size_t kKeepLength = 19;

bool Has(const std::string& line, const char* text, std::size_t* at = nullptr) {
    std::size_t p = line.find(text);
    if (at) *at = p;
    return p != std::string::npos;
}

// A reply frame is a value, whatever its digits spell: a point holding 0xA200 replies with
// "A2000" inside it. The boot machine keeps the frame's '!'.
bool IsReplyLine(const std::string& line) {
    std::string_view frame = line;
    if (!frame.empty() && frame.back() == '!') frame.remove_suffix(1);
    return IsValidReply(frame);
}
}  // namespace

Interpreter MainWnd::ClassifyLine(std::string& line, std::uint32_t* promptCode) {
    std::size_t at = 0;
    bool matched = true;
    if (IsReplyLine(line)) {
        // Left to the calling machine, like any other unmatched line.
        matched = false;
        if (line.size() < kKeepLength) line.clear();
    } else if (Has(line, "BOOT1_ID_STR")) {
        interpreter = Interpreter::MiniBootloader;
    } else if (Has(line, "A2001")) {
        *promptCode = 1;
        interpreter = Interpreter::AutoBootloader;
    } else if (Has(line, "A2000")) {
        *promptCode = 0;
        interpreter = Interpreter::MiniBootloader;
    } else if (Has(line, "A2002")) {
        *promptCode = 2;
    } else if (Has(line, "A2004")) {
        *promptCode = 4;
    } else if (Has(line, "Platform: ", &at)) {
        ParsePlatformLine(line, at);
    } else if (Has(line, "(Revision ", &at)) {
        std::size_t space = line.find(' ', at);
        std::size_t close = space == std::string::npos ? space : line.find(')', space);
        if (close != std::string::npos)
            deviceInfo.autobootloaderVersion = Widen(line.substr(space + 1, close - space - 1));
        ShowDeviceInfo();
    } else if (Has(line, "BOOT2_ID_STR")) {
        interpreter = Interpreter::AutoBootloader;
    } else if (Has(line, "ZIGBEE_DETECT_NONE")) {
        zigbeeDetect = ZigbeeDetect::None;
    } else if (Has(line, "ZIGBEE_DETECT_EXTERNAL")) {
        zigbeeDetect = ZigbeeDetect::External;
    } else if (Has(line, "ZIGBEE_DETECT_INTERNAL")) {
        zigbeeDetect = ZigbeeDetect::Internal;
    } else if (Has(line, "#000C0078B0FFFF2C!") || Has(line, "#000C0000207AFEF8!")) {
        // Our own requests, echoed.
    } else {
        matched = false;
        if (line.size() < kKeepLength) line.clear();
    }
    if (matched) line.clear();
    RefreshStatus();
    RefreshUploadButton();
    return interpreter;
}

void MainWnd::ParsePlatformLine(std::string& line, std::size_t at) {
    std::size_t first = line.find(' ', at);
    if (first == std::string::npos) return;
    std::size_t second = line.find(' ', first + 1);
    if (second == std::string::npos) return;
    std::string token = line.substr(first + 1, second - first - 1);
    deviceInfo.platformText = Widen(token);
    if (token.size() <= 1) return;
    // The token's letter is a family prefix (P21, G21): the number follows it.
    std::size_t digits = 1;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
    unsigned long number = std::strtoul(token.substr(1, digits - 1).c_str(), nullptr, 10);
    if (number != 0 && number != deviceInfo.platform) {
        deviceInfo.platform = static_cast<std::uint32_t>(number);
        OnPlatformChanged();
    }
}

}  // namespace tw
