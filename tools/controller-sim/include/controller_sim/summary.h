// What the simulated controller observed: files it took, points and modes written, protocol
// violations, and a transcript of the line in both directions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controller_sim/profile.h"

namespace sim {

struct ReceivedFile {
    std::string name;
    std::uint64_t declaredSize = 0;
    std::vector<std::uint8_t> data;             // cut to the declared size
    char key = 0;                               // the menu key that selected the component
    Program program = Program::Autobootloader;  // the bootloader that took it
    std::uint64_t atMs = 0;
};

struct PointWrite {
    std::uint16_t address = 0;
    std::uint16_t value = 0;
    std::uint8_t status = 0;  // what the controller answered
    std::uint64_t atMs = 0;
};

struct Violation {
    std::uint64_t atMs = 0;
    Program program = Program::Application;
    std::string text;
};

struct Summary {
    std::vector<ReceivedFile> files;
    std::vector<PointWrite> pointWrites;
    std::vector<PointWrite> modeWrites;
    std::vector<Violation> violations;
    std::uint32_t restarts = 0;
    std::uint32_t canceledTransfers = 0;
    // The configuration points and their values as the controller holds them now.
    std::map<std::uint16_t, std::uint16_t> points;

    // Styled JSON: files (without content), writes, violations, counters.
    std::string ToJson() const;
};

// Timestamped record of the line. Printable text is shown as text, other bytes by name
// ("<CR>", "<SOH>", "<0x9A>"); notes mark restarts, faults and violations.
class Transcript {
  public:
    enum class Direction { ToDevice, FromDevice, Note };

    void Record(std::uint64_t atMs, Direction dir, const std::uint8_t* data, std::size_t count);
    void Note(std::uint64_t atMs, const std::string& text);
    // Every finished line also goes here (the executable streams it to a file).
    void SetSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    // Completed lines plus the one being built.
    std::string Text() const;

    static std::string Describe(const std::uint8_t* data, std::size_t count);
    // Every byte of one direction (ToDevice or FromDevice), without times.
    const std::string& Bytes(Direction dir) const {
        return dir == Direction::ToDevice ? toDevice_ : fromDevice_;
    }

  private:
    void Flush();

    std::vector<std::string> lines_;
    std::function<void(const std::string&)> sink_;
    Direction pendingDir_ = Direction::Note;
    std::uint64_t pendingAt_ = 0;
    std::string pending_;
    std::string toDevice_, fromDevice_;
};

// What the controller saw, without any time, for comparing runs: both byte streams a line per
// frame, text line or control byte (YMODEM blocks as their number and a hash), the files taken
// (with a hash of their bytes), the writes, violations and counters.
std::string RecordText(const Summary& summary, const Transcript& transcript);

}  // namespace sim
