// File-system services the logic needs, implemented per platform.
#pragma once

#include <string>

namespace tw {

// True when the file exists and this user may read it.
bool CanReadFile(const std::wstring& path);

}  // namespace tw
