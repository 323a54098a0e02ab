// The simulated controller behind tw::SerialSystem on the virtual clock: the product's logic
// opens, reads and writes it exactly as a real port, and restarts make the port vanish.
#pragma once

#include <memory>
#include <string>

#include "base/virtual_loop.h"
#include "controller_sim/controller.h"
#include "serial/serial_port.h"

namespace sim {

struct LinkOptions {
    std::wstring name = L"SIM";
    // Time one byte takes on the line, in nanoseconds; 0 delivers at once.
    std::uint32_t byteTimeNs = 0;
};

// 115200 baud 8N1: 11,520 bytes per second.
constexpr std::uint32_t kByteTimeNs115200 = 86806;

class InProcessLink : public tw::SerialSystem {
  public:
    InProcessLink(tw::VirtualLoop& loop, Profile profile, LinkOptions options = {});
    ~InProcessLink() override;

    // The controller powers up (call once, before running the loop).
    void Start();

    Controller& controller();
    bool portPresent() const;
    bool portOpen() const;

    // A second SerialSystem onto the same link, for code that wants to own its system.
    std::unique_ptr<tw::SerialSystem> MakeSerialSystem();

    std::unique_ptr<tw::SerialPort> Open(const std::wstring& path,
                                         tw::PortOpenError* error) override;
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override;
    tw::StPortFound FindStVirtualComPort(const std::wstring* wanted) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace sim
