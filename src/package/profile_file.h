// A reader of ini-style profile files that answers like the Windows profile-string functions:
// section and key names compared without regard to case, blanks around names and values
// trimmed, one pair of surrounding double quotes stripped, the first matching section and key
// win, and a value is cut to its buffer (size minus the terminator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class ProfileFile {
  public:
    // Bytes as read from the file: UTF-16LE or UTF-8 with their byte-order marks, otherwise
    // one character per byte.
    static ProfileFile Parse(std::string_view bytes);

    // The value, or empty when the section or key is missing; at most bufferChars - 1 characters.
    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::size_t bufferChars) const;

  private:
    // Names, keys and values are held in one text, once each, and found by position: a
    // catalog of many short lines then takes a few times its size, not dozens.
    struct Span {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    struct Entry {
        Span key;
        Span value;
    };
    struct Section {
        Span name;
        std::uint32_t first = 0;  // its entries in entries_
        std::uint32_t count = 0;
    };
    std::wstring_view View(Span span) const {
        return std::wstring_view(text_).substr(span.at, span.size);
    }

    std::wstring text_;
    std::vector<Section> sections_;
    std::vector<Entry> entries_;
    // Sections by name, then position; within each section's range, its entries by key, then
    // position.
    std::vector<std::uint32_t> sectionOrder_;
    std::vector<std::uint32_t> entryOrder_;
};

}  // namespace tw
