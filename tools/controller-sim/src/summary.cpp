/*
 * Turns a finished session into text. RecordText builds a readable record of both byte streams,
 * the files taken, the point and mode writes, the violations and the counters. Summary::ToJson
 * gives the same results as JSON with keys in a fixed order. The Transcript methods build
 * time-stamped lines: bytes of one direction and one millisecond collect in pending_ until a
 * change, a line feed or a note, then Flush passes the line to an optional sink and stores it in
 * lines_. File contents and data blocks appear as hashes, so runs can be compared without dumping
 * the bytes.
 */
#include "controller_sim/summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace sim {

namespace {
// Four upper-case hex digits with a prefix: 0x2100 gives "0x2100", 5 gives "0x0005".
std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// The 64-bit result is printed as exactly 16 lower-case hex digits.
std::string Hash(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string Escaped(const std::string& bytes) {
    return Transcript::Describe(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A line ends after a line feed, a frame's '!' and every YMODEM control byte; a YMODEM block
// from the host is one line of its own, block 0 shown as text (trailing NULs cut), data blocks
// as a hash.
std::string StreamLines(const std::string& bytes, bool toDevice) {
    // Only bytes sent to the controller are cut into blocks; bytes from the controller are split
    // only at the line-ending bytes.
    constexpr char kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;
    std::string out, line;
    auto end = [&] {
        if (!line.empty()) out += "  " + Escaped(line) + "\n";
        line.clear();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (toDevice && (b == kSoh || b == kStx)) {
            end();
            // The three header bytes, the payload and two check bytes: 133 for SOH, 1029 for STX.
            const std::size_t size = 3 + (b == kSoh ? 128 : 1024) + 2;
            const std::string block = bytes.substr(i, size);
            // Moves i to the block's last byte so the loop's ++i resumes just after it; a short
            // block at the end of the stream consumes the rest.
            i += block.size() - 1;
            out += std::string("  ") + (b == kSoh ? "<SOH>" : "<STX>");
            if (block.size() < size) {
                out +=
                    " cut short, " + std::to_string(block.size()) + " bytes " + Hash(block) + "\n";
                continue;
            }
            const unsigned number = static_cast<unsigned char>(block[1]);
            out += " block " + std::to_string(number) + " ";
            if (number == 0) {  // its text, which may hold a temporary file's name
                // The payload starts after the three header bytes. If it is all NULs,
                // find_last_not_of gives npos, npos + 1 wraps to 0, and text is empty.
                const std::string data = block.substr(3, size - 5);
                const std::string text = data.substr(0, data.find_last_not_of('\0') + 1);
                out += (text.empty() ? "(empty: end of batch)" : Escaped(text)) + "\n";
            } else {
                out += Hash(block) + "\n";
            }
            continue;
        }
        line += b;
        if (b == '\n' || b == '!' || b == kEot || b == kAck || b == kNak || b == kCan) end();
    }
    end();
    return out;
}
}  // namespace

// The sections always come in this order and are always printed, even when empty, so two records
// can be diffed line by line.
std::string RecordText(const Summary& summary, const Transcript& transcript) {
    using Dir = Transcript::Direction;
    std::string out = "to controller:\n" + StreamLines(transcript.Bytes(Dir::ToDevice), true);
    out += "from controller:\n" + StreamLines(transcript.Bytes(Dir::FromDevice), false);
    out += "files taken:\n";
    for (const ReceivedFile& f : summary.files)
        out += "  " + f.name + " key " + std::string(1, f.key) + " " + ProgramName(f.program) +
               ", declared " + std::to_string(f.declaredSize) + ", " +
               std::to_string(f.data.size()) + " bytes " +
               Hash(std::string(f.data.begin(), f.data.end())) + "\n";
    auto writes = [&](const char* title, const std::vector<PointWrite>& list) {
        out += title;
        for (const PointWrite& w : list)
            out += "  " + Hex4(w.address) + " = " + std::to_string(w.value) + ", status " +
                   std::to_string(w.status) + "\n";
    };
    writes("point writes:\n", summary.pointWrites);
    writes("mode writes:\n", summary.modeWrites);
    out += "violations:\n";
    for (const Violation& v : summary.violations)
        out += std::string("  ") + ProgramName(v.program) + ": " + v.text + "\n";
    out += "restarts: " + std::to_string(summary.restarts) +
           ", canceled transfers: " + std::to_string(summary.canceledTransfers) + "\n";
    return out;
}

// ordered_json keeps keys in insertion order instead of sorting them. points is a std::map, so its
// entries come out in ascending address order as Hex4 strings.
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
    o["points"] = ordered_json::object();
    for (const auto& [address, value] : points) o["points"][Hex4(address)] = value;
    // Two-space indentation plus a final newline.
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
        // '<' is shown in hex form, so a literal '<' in the data is never mistaken for the start
        // of a name such as <LF>. Examples: 0x0A gives "<LF>", 0x80 gives "<0x80>", 'A' stays "A".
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
    // Note bytes go only to the readable lines; the raw per-direction streams read by Bytes() hold
    // only real traffic.
    if (dir != Direction::Note)
        (dir == Direction::ToDevice ? toDevice_ : fromDevice_)
            .append(reinterpret_cast<const char*>(data), count);
    for (std::size_t i = 0; i < count; ++i) {
        // A byte from the other direction or from another millisecond starts a new line: a write
        // and a read both stamped 1000 ms give two lines.
        if (!pending_.empty() && (dir != pendingDir_ || atMs != pendingAt_)) Flush();
        pendingDir_ = dir;
        pendingAt_ = atMs;
        pending_ += Describe(data + i, 1);
        if (data[i] == '\n') Flush();  // one text line per transcript line
    }
}

// Flushes first so the note gets a line of its own. The text is stored as given, not passed
// through Describe.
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
    // Milliseconds become seconds with three decimals, right-aligned in ten columns: 1234 gives "
    // 1.234 > ".
    std::snprintf(stamp, sizeof stamp, "%10.3f %c ", static_cast<double>(pendingAt_) / 1000.0,
                  mark);
    std::string line = stamp + pending_;
    pending_.clear();
    // The sink sees each line before it is stored, so a transcript file grows while the session
    // runs.
    if (sink_) sink_(line);
    lines_.push_back(std::move(line));
}

std::string Transcript::Text() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    // Bytes not yet flushed are added without a time stamp; pending_ stays as it is because this
    // method is const.
    if (!pending_.empty()) out += pending_ + "\n";
    return out;
}

}  // namespace sim
