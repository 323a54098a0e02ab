/*
 * Compares wide strings ignoring case by folding each code unit with Fold and comparing folded
 * units one at a time; equality, prefix match, ordering and list search all share that folding.
 */
#include "base/text_case.h"

namespace tw {

namespace {

// Case folding for the scripts the interface languages and category names use.
wchar_t Fold(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + 32);
    if (c < 0xC0) return c;
    // Latin-1, Greek and basic Cyrillic capitals sit 32 below their small letters, so 'É' 0xC9
    // folds to 0xE9.
    if ((c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<wchar_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 80);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        // Capital and small letters alternate in pairs, with the capital at the odd code in these
        // two runs: 0x100 folds to 0x101 and 0x139 to 0x13A, while small letters stay as they are.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper ? (c & 1) : !(c & 1)) return static_cast<wchar_t>(c + 1);
    }
    return c;
}

}  // namespace

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

int CompareIgnoringCase(const std::wstring& a, const std::wstring& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        wchar_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one string is a prefix of the other, the shorter one orders first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::optional<std::size_t> FindItem(const std::vector<std::wstring>& items,
                                    const std::wstring& text) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (EqualIgnoringCase(items[i], text)) return i;
    return std::nullopt;
}

}  // namespace tw
