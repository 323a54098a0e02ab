#include "package/profile_file.h"

#include <algorithm>

#include "base/text_format.h"

namespace tw {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f';
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

wchar_t Fold(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// Appends each line of the decoded text to `text` (lines end at CR or LF) and calls
// visit(start), the line being text[start...]; the visitor may cut the text back. The whole text
// is never held widened beside its bytes unless the visitor keeps it.
template <typename Visit>
void EachLine(std::string_view bytes, std::wstring& text, Visit visit) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::size_t start = text.size();
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == L'\r' || unit == L'\n') {
                visit(start);
                start = text.size();
            } else {
                text += unit;
            }
        }
        visit(start);
        return;
    }
    const bool utf8 = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (utf8) bytes.remove_prefix(3);
    for (std::size_t pos = 0; pos <= bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view piece = bytes.substr(pos, end - pos);
        const std::size_t start = text.size();
        if (utf8) {
            text += FromUtf8(piece);
        } else {
            for (char c : piece) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        visit(start);
        pos = end + 1;
    }
}

// What a line holds: a section's name, or an entry's key and value (quotes stripped), as
// views of the line.
struct LineParts {
    enum Kind { kNothing, kSection, kEntry } kind = kNothing;
    std::wstring_view name;  // section name or key
    std::wstring_view value;
    std::size_t used = 0;  // the line's length up to the end of its last part
};

LineParts ReadLine(std::wstring_view line) {
    const wchar_t* const begin = line.data();
    auto endOf = [begin](std::wstring_view part) {
        return static_cast<std::size_t>(part.data() + part.size() - begin);
    };
    line = Trim(line);
    if (line.empty()) return {};
    if (line.front() == L'[') {
        const std::size_t close = line.rfind(L']');
        const std::wstring_view name =
            Trim(close == std::wstring_view::npos ? line.substr(1) : line.substr(1, close - 1));
        return {LineParts::kSection, name, {}, endOf(name)};
    }
    const std::size_t eq = line.find(L'=');
    LineParts parts{LineParts::kEntry, Trim(line.substr(0, eq)), {}, 0};
    parts.used = endOf(parts.name);
    if (eq != std::wstring_view::npos) {
        std::wstring_view value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
            value = value.substr(1, value.size() - 2);
        parts.value = value;
        parts.used = endOf(value);
    }
    return parts;
}

}  // namespace

ProfileFile ProfileFile::Parse(std::string_view bytes) {
    // Names, keys and values stay where the decoded lines put them; what else a line holds is
    // cut off again. Counted first, so that each part is allocated once, at its size.
    std::size_t sections = 0, entries = 0, kept = 0, peak = 0;
    std::wstring line;
    EachLine(bytes, line, [&](std::size_t) {
        const LineParts parts = ReadLine(line);
        peak = std::max(peak, kept + line.size());
        line.clear();
        // Keys before the first section belong to none.
        if (parts.kind == LineParts::kNothing || (parts.kind == LineParts::kEntry && !sections))
            return;
        ++(parts.kind == LineParts::kSection ? sections : entries);
        kept += parts.used;
    });
    line.clear();
    line.shrink_to_fit();

    ProfileFile file;
    file.text_.reserve(peak);
    file.sections_.reserve(sections);
    file.entries_.reserve(entries);
    EachLine(bytes, file.text_, [&file](std::size_t start) {
        std::wstring& text = file.text_;
        const LineParts parts = ReadLine(std::wstring_view(text).substr(start));
        auto span = [&text](std::wstring_view part) {
            if (part.empty()) return Span{};  // may lie past what is kept, or nowhere
            return Span{static_cast<std::uint32_t>(part.data() - text.data()),
                        static_cast<std::uint32_t>(part.size())};
        };
        if (parts.kind == LineParts::kSection) {
            file.sections_.push_back(
                {span(parts.name), static_cast<std::uint32_t>(file.entries_.size()), 0});
        } else if (parts.kind == LineParts::kEntry && !file.sections_.empty()) {
            file.entries_.push_back({span(parts.name), span(parts.value)});
            ++file.sections_.back().count;
        } else {
            text.resize(start);
            return;
        }
        text.resize(start + parts.used);
    });
    return file;
}

std::wstring ProfileFile::GetString(std::wstring_view section, std::wstring_view key,
                                    std::size_t bufferChars) const {
    section = Trim(section);
    key = Trim(key);
    for (const Section& s : sections_) {
        if (!SameName(View(s.name), section)) continue;
        for (std::uint32_t i = s.first; i < s.first + s.count; ++i) {
            if (!SameName(View(entries_[i].key), key)) continue;
            if (bufferChars == 0) return {};
            return std::wstring(View(entries_[i].value).substr(0, bufferChars - 1));
        }
        return {};
    }
    return {};
}

}  // namespace tw
