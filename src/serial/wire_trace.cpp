/*
 * Wraps a SerialSystem so that port opens, closes and every byte sent or received go to a trace
 * file as timestamped text lines. TracedSerialSystem passes each call to the wrapped system, logs
 * opens and wraps each opened port in a TracedSerialPort. The system and its ports share one
 * WireTrace, so a port that outlives the system can still log its close. WithWireTrace installs
 * the wrapper only when the trace file could be opened, and MakeSystemSerial takes the file name
 * from the kTraceVariable environment variable.
 */
#include "serial/wire_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/text_format.h"
#include "serial/platform_serial.h"

namespace tw {

namespace {

// Names for bytes 0x00 to 0x1F, indexed by the byte itself.
constexpr const char* kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

std::uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string FormatTraceBytes(const std::uint8_t* data, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = data[i];
        if (b < 0x20) {
            text += '<';
            text += kControlNames[b];
            text += '>';
        } else if (b == 0x7F) {
            text += "<DEL>";
        } else if (b < 0x7F && b != '<') {
            text += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<0x%02X>", b);
            text += hex;
        }
    }
    return text;
}

std::string FormatTraceLine(std::uint64_t ms, std::string_view direction, std::string_view text) {
    char stamp[32];
    // The time fills at least eight columns, right-aligned: 1234 ms, "TX" and "AB" give "    1234
    // TX AB". The text and its space are left off when the text is empty.
    std::snprintf(stamp, sizeof stamp, "%8llu ", static_cast<unsigned long long>(ms));
    std::string line = stamp;
    line += direction;
    if (!text.empty()) {
        line += ' ';
        line += text;
    }
    return line;
}

// Appends, so earlier traces stay, and writes in binary, so '\n' is written as is. Times count
// from construction, in steady-clock milliseconds unless a clock is given.
WireTrace::WireTrace(const std::filesystem::path& path, Clock clock)
    : out_(path, std::ios::out | std::ios::app | std::ios::binary),
      clock_(clock ? std::move(clock) : Clock(SteadyMs)) {
    start_ = clock_();
}

void WireTrace::Bytes(std::string_view direction, const std::uint8_t* data, std::size_t count,
                      bool failed) {
    std::string text = FormatTraceBytes(data, count);
    // A failed empty write still leaves a line: "TX (failed)".
    if (failed) text += text.empty() ? "(failed)" : " (failed)";
    Line(direction, text);
}

void WireTrace::Note(std::string_view text) {
    Line("--", text);
}

void WireTrace::Line(std::string_view direction, std::string_view text) {
    // When the file did not open, every line is dropped. Each written line is flushed, so it is in
    // the file at once.
    if (!out_.is_open()) return;
    out_ << FormatTraceLine(clock_() - start_, direction, text) << '\n';
    out_.flush();
}

TracedSerialPort::TracedSerialPort(std::unique_ptr<SerialPort> inner,
                                   std::shared_ptr<WireTrace> trace)
    : inner_(std::move(inner)), trace_(std::move(trace)) {}

TracedSerialPort::~TracedSerialPort() {
    trace_->Note("close");
}

bool TracedSerialPort::Write(const std::uint8_t* data, std::size_t count) {
    bool ok = inner_->Write(data, count);
    // Logged after the write, with the bytes it was given, whether or not they went out.
    trace_->Bytes("TX", data, count, !ok);
    return ok;
}

bool TracedSerialPort::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) {
    bool ok = inner_->Read(buffer, capacity, got);
    // The machines read until nothing is left: the empty reads would only bury the bytes.
    if (ok && *got > 0) trace_->Bytes("RX", buffer, *got, false);
    return ok;
}

bool TracedSerialPort::QueryQueues(std::uint32_t* inQueue, std::uint32_t* outQueue) {
    return inner_->QueryQueues(inQueue, outQueue);
}

TracedSerialSystem::TracedSerialSystem(std::unique_ptr<SerialSystem> inner,
                                       std::shared_ptr<WireTrace> trace)
    : inner_(std::move(inner)), trace_(std::move(trace)) {}

std::unique_ptr<SerialPort> TracedSerialSystem::Open(const std::wstring& path,
                                                     PortOpenError* error) {
    std::unique_ptr<SerialPort> port = inner_->Open(path, error);
    if (!port) {
        std::string note = "open " + ToUtf8(path) + " failed";
        // The error code is added only when the caller passed somewhere to put it.
        if (error != nullptr) note += " (" + std::to_string(error->code) + ")";
        trace_->Note(note);
        return nullptr;
    }
    trace_->Note("open " + ToUtf8(path));
    return std::make_unique<TracedSerialPort>(std::move(port), trace_);
}

// Listing and searching pass through untraced.
std::wstring TracedSerialSystem::DevicePath(const std::wstring& name) const {
    return inner_->DevicePath(name);
}

std::vector<std::wstring> TracedSerialSystem::EnumeratePorts() {
    return inner_->EnumeratePorts();
}

StPortFound TracedSerialSystem::FindStVirtualComPort(const std::wstring* wanted) {
    return inner_->FindStVirtualComPort(wanted);
}

std::vector<PortListing> TracedSerialSystem::ListPorts() {
    return inner_->ListPorts();
}

std::unique_ptr<SerialSystem> WithWireTrace(std::unique_ptr<SerialSystem> system,
                                            const char* tracePath) {
    // With no path, or a trace file that cannot be opened, the system is returned unwrapped, and
    // its ports work without tracing.
    if (tracePath == nullptr || *tracePath == '\0') return system;
    auto trace = std::make_shared<WireTrace>(std::filesystem::path(tracePath));
    if (!trace->Ok()) return system;
    return std::make_unique<TracedSerialSystem>(std::move(system), std::move(trace));
}

std::unique_ptr<SerialSystem> MakeSystemSerial() {
    return WithWireTrace(MakePlatformSerial(), std::getenv(kTraceVariable));
}

}  // namespace tw
