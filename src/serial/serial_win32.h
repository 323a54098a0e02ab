// Windows serial helpers behind the Win32 backend, reachable by the tests.
#pragma once

#include <windows.h>

#include <string>

namespace tw {

// The ST port search on the registry key `path` below `root`.
int FindStPortInRegistry(HKEY root, const std::wstring& path, const std::wstring* wanted);

}  // namespace tw
