// A simulated controller on the virtual clock with one open port, for the simulator's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/virtual_loop.h"
#include "controller_sim/in_process_link.h"

namespace sim::test {

struct Bench {
    explicit Bench(Profile profile = {}) {
        link = std::make_unique<InProcessLink>(loop, std::move(profile));
        link->Start();
        Open();
    }
    bool Open() {
        tw::PortOpenError error;
        port = link->Open(L"SIM", &error);
        lastError = error.code;
        return port != nullptr;
    }
    void Write(const std::string& bytes) {
        port->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::string Read() {
        std::string out;
        std::uint8_t buf[2048];
        std::size_t got = 0;
        while (port->Read(buf, sizeof buf, &got) && got > 0)
            out.append(reinterpret_cast<char*>(buf), got);
        return out;
    }
    // Writes, lets `ms` of virtual time pass, and returns what came back.
    std::string Exchange(const std::string& bytes, std::uint64_t ms = 100) {
        Write(bytes);
        loop.RunFor(ms);
        return Read();
    }
    const Summary& summary() { return link->controller().summary(); }

    tw::VirtualLoop loop;
    std::unique_ptr<InProcessLink> link;
    std::unique_ptr<tw::SerialPort> port;
    std::uint32_t lastError = 0;
};

}  // namespace sim::test
