#include "controller_sim/summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace sim {

namespace {
std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}
}  // namespace

std::string Summary::ToJson() const {
    using nlohmann::ordered_json;
    ordered_json o;
    o["files"] = ordered_json::array();
    for (const ReceivedFile& f : files)
        o["files"].push_back({{"name", f.name},
                              {"declaredSize", f.declaredSize},
                              {"size", f.data.size()},
                              {"key", std::string(1, f.key)},
                              {"bootloader", ProgramName(f.program)},
                              {"atMs", f.atMs}});
    auto writes = [](const std::vector<PointWrite>& list) {
        ordered_json a = ordered_json::array();
        for (const PointWrite& w : list)
            a.push_back({{"point", Hex4(w.address)},
                         {"value", w.value},
                         {"status", w.status},
                         {"atMs", w.atMs}});
        return a;
    };
    o["pointWrites"] = writes(pointWrites);
    o["modeWrites"] = writes(modeWrites);
    o["violations"] = ordered_json::array();
    for (const Violation& v : violations)
        o["violations"].push_back(
            {{"atMs", v.atMs}, {"program", ProgramName(v.program)}, {"text", v.text}});
    o["restarts"] = restarts;
    o["canceledTransfers"] = canceledTransfers;
    return o.dump(2) + "\n";
}

std::string Transcript::Describe(const std::uint8_t* data, std::size_t count) {
    static const char* const kNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        if (b >= 0x20 && b < 0x7F && b != '<') {
            out += static_cast<char>(b);
        } else if (b < 0x20) {
            out += '<';
            out += kNames[b];
            out += '>';
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<0x%02X>", b);
            out += buf;
        }
    }
    return out;
}

void Transcript::Record(std::uint64_t atMs, Direction dir, const std::uint8_t* data,
                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!pending_.empty() && (dir != pendingDir_ || atMs != pendingAt_)) Flush();
        pendingDir_ = dir;
        pendingAt_ = atMs;
        pending_ += Describe(data + i, 1);
        if (data[i] == '\n') Flush();  // one text line per transcript line
    }
}

void Transcript::Note(std::uint64_t atMs, const std::string& text) {
    Flush();
    pendingDir_ = Direction::Note;
    pendingAt_ = atMs;
    pending_ = text;
    Flush();
}

void Transcript::Flush() {
    if (pending_.empty()) return;
    char stamp[32];
    const char mark = pendingDir_ == Direction::ToDevice     ? '>'
                      : pendingDir_ == Direction::FromDevice ? '<'
                                                             : '*';
    std::snprintf(stamp, sizeof stamp, "%10.3f %c ", static_cast<double>(pendingAt_) / 1000.0,
                  mark);
    std::string line = stamp + pending_;
    pending_.clear();
    if (sink_) sink_(line);
    lines_.push_back(std::move(line));
}

std::string Transcript::Text() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    if (!pending_.empty()) out += pending_ + "\n";
    return out;
}

}  // namespace sim
