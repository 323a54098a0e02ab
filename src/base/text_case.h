// Case-insensitive comparison for the scripts the interface languages and category names use
// (Latin, Latin Extended-A, Greek, Cyrillic), as the window's lists compare their items.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw {

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b);
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix);
int CompareIgnoringCase(const std::wstring& a, const std::wstring& b);

// As a list control finds an item: the first whose whole text equals `text` ignoring case, with
// the same folding as the comparisons above (an -u name, a -g category and the window's lists
// all match "Ébauche" to "ébauche").
std::optional<std::size_t> FindItem(const std::vector<std::wstring>& items,
                                    const std::wstring& text);

}  // namespace tw
