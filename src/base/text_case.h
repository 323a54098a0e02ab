// Case-insensitive comparison for the scripts the interface languages and category names use
// (Latin, Latin Extended-A, Greek, Cyrillic), as the window's lists compare their items.
#pragma once

#include <string>

namespace tw {

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b);
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix);
int CompareIgnoringCase(const std::wstring& a, const std::wstring& b);

}  // namespace tw
