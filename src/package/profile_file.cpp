#include "package/profile_file.h"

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

std::wstring Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return FromUtf8(bytes.substr(3));
    return Widen(bytes);
}

}  // namespace

ProfileFile ProfileFile::Parse(std::string_view bytes) {
    ProfileFile file;
    const std::wstring text = Decode(bytes);
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(L"\r\n", pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring_view line = Trim(std::wstring_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == L'[') {
            std::size_t close = line.rfind(L']');
            std::wstring_view name =
                close == std::wstring_view::npos ? line.substr(1) : line.substr(1, close - 1);
            file.sections_.push_back(Section{std::wstring(Trim(name)), {}});
            current = &file.sections_.back();
            continue;
        }
        if (!current) continue;  // keys before the first section belong to none
        std::size_t eq = line.find(L'=');
        Entry entry;
        entry.key = std::wstring(Trim(line.substr(0, eq)));
        if (eq != std::wstring_view::npos) {
            std::wstring_view value = Trim(line.substr(eq + 1));
            if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
                value = value.substr(1, value.size() - 2);
            entry.value = std::wstring(value);
        }
        current->entries.push_back(std::move(entry));
    }
    return file;
}

std::wstring ProfileFile::GetString(std::wstring_view section, std::wstring_view key,
                                    std::size_t bufferChars) const {
    section = Trim(section);
    key = Trim(key);
    for (const Section& s : sections_) {
        if (!SameName(s.name, section)) continue;
        for (const Entry& e : s.entries) {
            if (!SameName(e.key, key)) continue;
            if (bufferChars == 0) return {};
            return e.value.substr(0, bufferChars - 1);
        }
        return {};
    }
    return {};
}

}  // namespace tw
