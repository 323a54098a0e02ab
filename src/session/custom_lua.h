// The custom Lua file a technician names: it must end in ".lua" and be readable. The face shows
// a refusal (the window in a box, the console as an error line).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "text_ids.h"

namespace tw {

// Longest path taken.
inline constexpr std::size_t kCustomLuaPathLimit = 32766;

// Why the file at `path` (not empty) cannot be sent; none when it can.
std::optional<TextId> CustomLuaRefusal(const std::wstring& path);

}  // namespace tw
