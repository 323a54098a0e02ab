// A record of every byte that crosses the serial line, for finding out what a controller
// really said. Switched on by naming a file in the environment variable TARNWICK_TRACE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serial/serial_port.h"

namespace tw {

inline constexpr char kTraceVariable[] = "TARNWICK_TRACE";

// Bytes as readable text: printable ASCII as is, control bytes by their names (<CR>, <ACK>,
// <CAN>...), '<' and everything else as <0xNN>, so a trace never looks like something it isn't.
std::string FormatTraceBytes(const std::uint8_t* data, std::size_t count);

// One trace line without its line end: time in ms since the trace started, then the direction
// ("TX", "RX" or "--" for notes), then the text.
std::string FormatTraceLine(std::uint64_t ms, std::string_view direction, std::string_view text);

// The trace file, shared by every port opened while it is on. Each line is flushed at once so
// the trace survives a crash.
class WireTrace {
  public:
    using Clock = std::function<std::uint64_t()>;  // milliseconds, any fixed origin
    // Appends to `path`; Ok() tells whether it could be opened. Without a clock the steady
    // clock is used.
    explicit WireTrace(const std::filesystem::path& path, Clock clock = {});
    bool Ok() const { return out_.is_open(); }

    void Bytes(std::string_view direction, const std::uint8_t* data, std::size_t count,
               bool failed);
    void Note(std::string_view text);

  private:
    void Line(std::string_view direction, std::string_view text);
    std::ofstream out_;
    Clock clock_;
    std::uint64_t start_ = 0;
};

// A port that hands everything to `inner` and records what went through.
class TracedSerialPort : public SerialPort {
  public:
    TracedSerialPort(std::unique_ptr<SerialPort> inner, std::shared_ptr<WireTrace> trace);
    ~TracedSerialPort() override;
    bool Write(const std::uint8_t* data, std::size_t count) override;
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override;
    bool QueryQueues(std::uint32_t* inQueue, std::uint32_t* outQueue) override;
    std::intptr_t InputSource() const override { return inner_->InputSource(); }

  private:
    std::unique_ptr<SerialPort> inner_;
    std::shared_ptr<WireTrace> trace_;
};

// A serial system whose opened ports are traced; everything else passes straight through.
class TracedSerialSystem : public SerialSystem {
  public:
    TracedSerialSystem(std::unique_ptr<SerialSystem> inner, std::shared_ptr<WireTrace> trace);
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override;
    std::wstring DevicePath(const std::wstring& name) const override;
    std::vector<std::wstring> EnumeratePorts() override;
    StPortFound FindStVirtualComPort(const std::wstring* wanted) override;
    std::vector<PortListing> ListPorts() override;

  private:
    std::unique_ptr<SerialSystem> inner_;
    std::shared_ptr<WireTrace> trace_;
};

// `system` traced into `tracePath` when that names a file that can be opened, else unchanged.
std::unique_ptr<SerialSystem> WithWireTrace(std::unique_ptr<SerialSystem> system,
                                            const char* tracePath);

}  // namespace tw
