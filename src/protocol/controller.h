// The controller on the line as the machines learn it: which program answers, its radio
// module and its identity. Machines read it and report what they learn; whoever holds it
// applies the reports and tells whoever shows it.
#pragma once

#include <cstdint>
#include <string>

#include "base/log_output.h"
#include "protocol/line_classifier.h"
#include "protocol/link.h"
#include "protocol/types.h"

namespace tw {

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

// What the machines learn of the controller, as they learn it.
class ControllerReport {
  public:
    virtual ~ControllerReport() = default;
    // A complete line was read and said this (what it said may be nothing known).
    virtual void OnLineRead(const LineMeaning& meaning) = 0;
    // Which program answers, learned otherwise than from a line's words.
    virtual void OnInterpreter(Interpreter interpreter) = 0;
    // The application answered the platform read.
    virtual void OnPlatformRead(std::uint32_t platform) = 0;
    // The application answered the model read; 0: it named none (the known model stays).
    virtual void OnModelRead(std::uint32_t model) = 0;
    // The last reads of identification: the value, or what stands for a refused read.
    virtual void OnDatabaseVersionRead(std::uint32_t version) = 0;
    virtual void OnPasswordRead(std::uint32_t password) = 0;
    virtual void OnFirmwareVersionRead(const std::wstring& version) = 0;
};

// What every machine of a connection works with: the line, the controller as known, where
// what it learns goes, and the history log.
struct MachineContext {
    Link& link;
    const Controller& controller;
    ControllerReport& report;
    LogOutput& log;
};

// A machine of a connection, with what it works with at hand.
class ConnectionMachine : public ProtocolMachine {
  protected:
    explicit ConnectionMachine(const MachineContext& context)
        : link_(context.link), c_(context.controller), report_(context.report), log_(context.log) {}

    Link& link_;
    const Controller& c_;
    ControllerReport& report_;
    LogOutput& log_;
};

// Reports what a complete line says. A recognised line is emptied, so is a short one nobody
// knows; a longer one is kept for the caller (it may be a reply). `prompt` is set when the
// line is a bootloader prompt.
void TakeLine(std::string& line, ControllerReport& report, std::uint32_t* prompt);

}  // namespace tw
