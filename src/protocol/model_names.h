// The names of the controller family's models, by the number the controller reports.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// Model number to name, in insertion order (first insertion wins).
const std::vector<std::pair<unsigned, std::wstring>>& ModelNames();
std::optional<std::wstring> ModelName(unsigned model);

}  // namespace tw
