// A reader of ini-style profile files that answers like the Windows profile-string functions:
// section and key names compared without regard to case, blanks around names and values
// trimmed, one pair of surrounding double quotes stripped, the first matching section and key
// win, and a value is cut to its buffer (size minus the terminator).
#pragma once

#include <cstddef>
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
    struct Entry {
        std::wstring key;
        std::wstring value;
    };
    struct Section {
        std::wstring name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections_;
};

}  // namespace tw
