// The custom Lua file a technician names: it must end in ".lua" and be readable. A refusal is
// shown as a box (the window shows it; the console prints it).
#pragma once

#include <optional>
#include <string>

#include "base/window_services.h"

namespace tw {

// Longest path taken.
inline constexpr std::size_t kCustomLuaPathLimit = 32766;

// The path when the file is accepted; none when it is refused (the box has been shown).
// `path` is not empty.
std::optional<std::wstring> CheckCustomLuaFile(const std::wstring& path, WindowServices& services);

}  // namespace tw
