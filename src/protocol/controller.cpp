/*
 * Turns one complete line into a report and an optional bootloader prompt.
 */
#include "protocol/controller.h"

namespace tw {

void TakeLine(std::string& line, ControllerReport& report, std::uint32_t* prompt) {
    const LineMeaning m = ClassifyLine(line);
    if (m.prompt) *prompt = *m.prompt;
    report.OnLineRead(m);
    if (m.said || line.size() < kReplyKeepLength) line.clear();
}

}  // namespace tw
