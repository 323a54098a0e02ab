// What the Win32 file code of base shares.
#pragma once

#include <windows.h>

#include <string_view>

namespace tw {

// Writes all of `data`; false on the first failed write (GetLastError tells why).
bool WriteAll(HANDLE file, std::string_view data);

}  // namespace tw
