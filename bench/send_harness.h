// What the YMODEM drivers share: a controller session with nothing to show, the port held back
// until the sender owns the line, and the transfer result taken off the loop.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "base/text_format.h"
#include "protocol/ymodem_sender.h"
#include "serial/serial_port.h"
#include "session/controller_session.h"
#include "session_fixture.h"

namespace bench {

// Seconds on the clock the driver measures with (real or virtual).
using Clock = std::function<double()>;

// When data blocks went out: the first one, and the time spent before sending one again.
struct BlockTimes {
    std::optional<double> first;
    double resendWait = 0;  // seconds between a data block and its resend, summed
    std::optional<double> lastAt;
    std::uint8_t lastNumber = 0;

    void Sent(std::uint8_t number, double at) {
        if (!first) first = at;
        if (lastAt && number == lastNumber) resendWait += at - *lastAt;
        lastAt = at;
        lastNumber = number;
    }
};

// Connecting starts identification at once: its request frame would reach a plain YMODEM
// receiver as a broken block, and its reads would swallow the receiver's first requests. The
// port stays mute and deaf until released. It also notes when data blocks go out.
class HeldPort : public tw::SerialPort {
  public:
    static constexpr std::size_t kDataBlockBytes = 1029;

    HeldPort(std::unique_ptr<tw::SerialPort> port, const bool& released, const Clock& clock,
             BlockTimes& blocks)
        : port_(std::move(port)), released_(released), clock_(clock), blocks_(blocks) {}

    bool Write(const std::uint8_t* data, std::size_t count) override {
        if (!released_) return true;
        if (count == kDataBlockBytes) blocks_.Sent(data[1], clock_());
        return port_->Write(data, count);
    }
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        *got = 0;
        return released_ ? port_->Read(buffer, capacity, got) : true;
    }
    bool QueryQueues(std::uint32_t* in, std::uint32_t* out) override {
        if (!port_->QueryQueues(in, out)) return false;
        if (!released_) *in = 0;
        return true;
    }
    std::intptr_t InputSource() const override { return port_->InputSource(); }

  private:
    std::unique_ptr<tw::SerialPort> port_;
    const bool& released_;
    const Clock& clock_;
    BlockTimes& blocks_;
};

class HeldSerial : public tw::SerialSystem {
  public:
    HeldSerial(tw::SerialSystem& system, Clock clock) : system_(system), clock_(std::move(clock)) {}
    bool released = false;
    BlockTimes blocks;

    std::unique_ptr<tw::SerialPort> Open(const std::wstring& path,
                                         tw::PortOpenError* error) override {
        auto port = system_.Open(path, error);
        if (!port) return nullptr;
        return std::make_unique<HeldPort>(std::move(port), released, clock_, blocks);
    }
    std::wstring DevicePath(const std::wstring& name) const override {
        return system_.DevicePath(name);
    }
    std::vector<std::wstring> EnumeratePorts() override { return system_.EnumeratePorts(); }
    tw::StPortFound FindStVirtualComPort(const std::wstring* wanted) override {
        return system_.FindStVirtualComPort(wanted);
    }

  private:
    tw::SerialSystem& system_;
    Clock clock_;
};

// Only errors are shown; progress lines would cost time on every block.
class ErrorLog : public tw::LogOutput {
  public:
    void Write(int level, const tw::TextRef& text) override {
        if (level == 2) std::fprintf(stderr, "%s\n", tw::ToUtf8(text.Resolve()).c_str());
    }
};

inline const char* ResultName(tw::TransferResult r) {
    switch (r) {
        case tw::TransferResult::Succeeded:
            return "Succeeded";
        case tw::TransferResult::CanceledByUser:
            return "CanceledByUser";
        case tw::TransferResult::CanceledByDevice:
            return "CanceledByDevice";
        case tw::TransferResult::Skipped:
            return "Skipped";
    }
    return "?";
}

// A controller session with its sender, on the given loop and ports: no window.
struct SendSession {
    SendSession(tw::EventLoop& loop, tw::SerialSystem& system, Clock clockFn)
        : clock(std::move(clockFn)),
          serial(system, clock),
          session(tw::SessionDeps(loop, serial, log)),
          router(session),
          loop_(loop) {
        // The transfer's result ends the loop.
        router.onResult = [this](tw::TransferResult r) {
            at = clock();
            result = r;
            loop_.Quit(r == tw::TransferResult::Succeeded ? 0 : 1);
        };
    }

    // Opens the port and gives the line to the sender; false (with the reason on stderr) when
    // the port cannot be opened.
    bool Connect(const std::wstring& port, tw::YmodemSource& source) {
        tw::PortOpenError error;
        if (!session.Open(serial.DevicePath(port), &error)) {
            std::fprintf(stderr, "cannot open %s: %s\n", tw::ToUtf8(port).c_str(),
                         tw::ToUtf8(error.detail).c_str());
            return false;
        }
        session.ResetMachines();
        lease_ = session.Hold(session.Sender());
        session.Sender().SetSource(&source);
        serial.released = true;
        return true;
    }

    // Runs the loop until the sender posts its result; returns whether it succeeded.
    bool Run() {
        session.RunAgain();
        loop_.Run();
        return result == tw::TransferResult::Succeeded;
    }

    std::string ResultText() const { return result ? ResultName(*result) : "no result"; }
    // From the first data block to the result, in seconds; negative when either is missing.
    double Span() const { return serial.blocks.first && at ? *at - *serial.blocks.first : -1; }
    // Seconds spent waiting before resending data blocks the receiver did not take.
    double ResendWait() const { return serial.blocks.resendWait; }

    Clock clock;
    HeldSerial serial;
    ErrorLog log;
    tw::ControllerSession session;
    tw::test::ResultCatcher router;
    std::optional<tw::TransferResult> result;
    std::optional<double> at;

  private:
    tw::EventLoop& loop_;
    // The line, lent to the sender.
    tw::LineLease lease_;
};

}  // namespace bench
