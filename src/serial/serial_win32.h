// Windows serial helpers behind the Win32 backend, reachable by the tests.
#pragma once

#include <windows.h>

#include <string>

#include "serial/serial_port.h"

namespace tw {

// The ST port search on the registry key `path` below `root`.
StPortFound FindStPortInRegistry(HKEY root, const std::wstring& path, const std::wstring* wanted);

}  // namespace tw
