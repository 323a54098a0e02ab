#include "package/profile_file.h"

#include <algorithm>
#include <numeric>
#include <optional>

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

// Names in the order of their folded characters: equal when they differ only in case.
int CompareNames(std::wstring_view a, std::wstring_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The first of `order` (indexes sorted by name, then by position) whose name is `name`.
template <typename NameOf>
std::optional<std::uint32_t> FindFirst(const std::uint32_t* begin, const std::uint32_t* end,
                                       std::wstring_view name, NameOf nameOf) {
    const std::uint32_t* at = std::lower_bound(
        begin, end, name, [&](std::uint32_t i, auto n) { return CompareNames(nameOf(i), n) < 0; });
    if (at == end || CompareNames(nameOf(*at), name) != 0) return std::nullopt;
    return *at;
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

    // The first section of a name and the first key of a name in it win; found by halving,
    // so that a catalog of many entries is not searched from the top for each one.
    auto sortBy = [](auto nameOf) {
        return [nameOf](std::uint32_t a, std::uint32_t b) {
            const int c = CompareNames(nameOf(a), nameOf(b));
            return c != 0 ? c < 0 : a < b;
        };
    };
    file.sectionOrder_.resize(file.sections_.size());
    std::iota(file.sectionOrder_.begin(), file.sectionOrder_.end(), 0u);
    std::sort(file.sectionOrder_.begin(), file.sectionOrder_.end(),
              sortBy([&file](std::uint32_t i) { return file.View(file.sections_[i].name); }));
    file.entryOrder_.resize(file.entries_.size());
    std::iota(file.entryOrder_.begin(), file.entryOrder_.end(), 0u);
    for (const Section& s : file.sections_)
        std::sort(file.entryOrder_.begin() + s.first, file.entryOrder_.begin() + s.first + s.count,
                  sortBy([&file](std::uint32_t i) { return file.View(file.entries_[i].key); }));
    return file;
}

std::wstring ProfileFile::GetString(std::wstring_view section, std::wstring_view key,
                                    std::size_t bufferChars) const {
    const std::optional<std::uint32_t> s =
        FindFirst(sectionOrder_.data(), sectionOrder_.data() + sectionOrder_.size(), Trim(section),
                  [this](std::uint32_t i) { return View(sections_[i].name); });
    if (!s) return {};
    const std::uint32_t* keys = entryOrder_.data() + sections_[*s].first;
    const std::optional<std::uint32_t> e =
        FindFirst(keys, keys + sections_[*s].count, Trim(key),
                  [this](std::uint32_t i) { return View(entries_[i].key); });
    if (!e || bufferChars == 0) return {};
    return std::wstring(View(entries_[*e].value).substr(0, bufferChars - 1));
}

}  // namespace tw
