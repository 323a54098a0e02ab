#include "protocol/controller.h"

#include "base/text_format.h"
#include "protocol/line_classifier.h"

namespace tw {

void TakeLine(std::string& line, Controller& controller, ControllerListener& listener,
              std::uint32_t* prompt) {
    const LineMeaning m = ClassifyLine(line);
    if (m.interpreter) controller.interpreter = *m.interpreter;
    if (m.prompt) *prompt = *m.prompt;
    if (m.zigbee) controller.zigbee = *m.zigbee;
    if (m.platformToken) {
        DeviceInfo& d = controller.device;
        d.platformText = Widen(*m.platformToken);
        if (m.platform != 0 && m.platform != d.platform) {
            d.platform = m.platform;
            listener.OnPlatformChanged();
        }
    }
    if (m.revisionLine) {
        if (m.revision) controller.device.autobootloaderVersion = Widen(*m.revision);
        listener.OnDeviceInfoChanged();
    }
    if (m.said || line.size() < kReplyKeepLength) line.clear();
    listener.OnLineTaken();
}

}  // namespace tw
