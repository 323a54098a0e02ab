// A scripted serial port for machine tests: the test feeds what the controller "sends" and
// reads back what the program wrote.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/virtual_loop.h"
#include "serial/serial_port.h"

namespace tw::test {

class FakeWire {
  public:
    std::deque<std::uint8_t> toProgram;
    std::string fromProgram;
    bool vanished = false;
    // Off where nobody reads back what the program wrote (the fuzz targets): it is dropped.
    bool keepWritten = true;
    VirtualLoop* loop = nullptr;

    void Send(std::string_view bytes) {
        for (char c : bytes) toProgram.push_back(static_cast<std::uint8_t>(c));
        if (loop) loop->NotifyInput();
    }
    // What the program wrote since the last call.
    std::string Take() {
        std::string s;
        s.swap(fromProgram);
        return s;
    }
};

class FakePort : public SerialPort {
  public:
    explicit FakePort(FakeWire& w) : w_(w) {}
    bool Write(const std::uint8_t* data, std::size_t count) override {
        if (w_.vanished) return false;
        if (w_.keepWritten) w_.fromProgram.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        *got = 0;
        if (w_.vanished) return false;
        while (*got < capacity && !w_.toProgram.empty()) {
            buffer[(*got)++] = w_.toProgram.front();
            w_.toProgram.pop_front();
        }
        return true;
    }
    bool QueryQueues(std::uint32_t* in, std::uint32_t* out) override {
        *in = static_cast<std::uint32_t>(w_.toProgram.size());
        *out = 0;
        return !w_.vanished;
    }

  private:
    FakeWire& w_;
};

class FakeSerial : public SerialSystem {
  public:
    FakeWire wire;
    int opens = 0;
    std::unique_ptr<SerialPort> Open(const std::wstring&, PortOpenError* error) override {
        if (wire.vanished) {
            error->code = kPortErrorNotFound;
            return nullptr;
        }
        ++opens;
        return std::make_unique<FakePort>(wire);
    }
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override { return {L"FAKE"}; }
    StPortFound FindStVirtualComPort(const std::wstring* wanted) override {
        return wanted ? StPortFound::Wanted : StPortFound::Other;
    }
};

}  // namespace tw::test
