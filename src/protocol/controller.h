// The controller on the line as the machines learn it: which program answers, its radio
// module and its identity. Lines read from the line change it; whoever shows it is told.
#pragma once

#include <cstdint>
#include <string>

#include "base/log_output.h"
#include "protocol/link.h"
#include "protocol/types.h"

namespace tw {

class ControllerListener {
  public:
    virtual ~ControllerListener() = default;
    // The identity's texts changed (platform, firmware, autobootloader version).
    virtual void OnDeviceInfoChanged() = 0;
    // The model was read (or found missing).
    virtual void OnModelChanged() = 0;
    // A "Platform: " line named another platform than the one known.
    virtual void OnPlatformChanged() = 0;
    // A line was taken: what the controller is may have changed.
    virtual void OnLineTaken() = 0;
};

struct Controller {
    Interpreter interpreter = Interpreter::Undetermined;
    ZigbeeDetect zigbee = ZigbeeDetect::Undetermined;
    DeviceInfo device;

    // Forgets what was learned (the port closed).
    void Clear() {
        interpreter = Interpreter::Undetermined;
        zigbee = ZigbeeDetect::Undetermined;
        device.Clear();
    }
    // The radio module reported by the autobootloader.
    bool HasRadio() const {
        return zigbee == ZigbeeDetect::External || zigbee == ZigbeeDetect::Internal;
    }
};

// What every machine of a connection works with: the line, the controller it learns about,
// whoever shows that, and the history log.
struct MachineContext {
    Link& link;
    Controller& controller;
    ControllerListener& view;
    LogOutput& log;
};

// A machine of a connection, with what it works with at hand.
class ConnectionMachine : public ProtocolMachine {
  protected:
    explicit ConnectionMachine(const MachineContext& context)
        : link_(context.link), c_(context.controller), view_(context.view), log_(context.log) {}

    Link& link_;
    Controller& c_;
    ControllerListener& view_;
    LogOutput& log_;
};

// Applies what a complete line says to `controller` and tells `listener`. A recognised line is
// emptied, so is a short one nobody knows; a longer one is kept for the caller (it may be a
// reply). `prompt` is set when the line is a bootloader prompt.
void TakeLine(std::string& line, Controller& controller, ControllerListener& listener,
              std::uint32_t* prompt);

}  // namespace tw
