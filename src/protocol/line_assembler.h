// The controller's output cut into lines, one byte at a time, as it arrives: a read may hold
// part of a line or several. A line ends at any control byte (below 0x20), at any byte of 0x80
// and above (compared as a signed byte, such a byte is below 0x20 too; the controller's lines
// are ASCII) and, where reply frames are read, also at '!' (a reply frame's terminator). Text
// that grows past kLineLimit without an end is no line of the controller's: it starts over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

class LineAssembler {
  public:
    static constexpr std::size_t kLineLimit = 256;
    enum class Ends { AtControl, AtControlOrBang };

    explicit LineAssembler(Ends ends) : ends_(ends) {}

    bool EndsLine(std::uint8_t b) const {
        return static_cast<std::int8_t>(b) < 0x20 || (ends_ == Ends::AtControlOrBang && b == '!');
    }
    // Takes one byte; true when it ended the line in Text() (which may be empty).
    bool Take(std::uint8_t b) {
        if (text_.size() >= kLineLimit) text_.clear();
        if (EndsLine(b)) return true;
        text_ += static_cast<char>(b);
        return false;
    }
    const std::string& Text() const { return text_; }
    // The line classifier clears what it has understood.
    std::string& Text() { return text_; }
    void Clear() { text_.clear(); }

  private:
    Ends ends_;
    std::string text_;
};

}  // namespace tw
