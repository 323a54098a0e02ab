// What the POSIX file code of several layers shares.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/files.h"

namespace tw {

// What a stat mode names.
FileKind KindOfMode(mode_t mode);
// The system's text for an errno value.
std::wstring ErrnoText(int error);
// Writes all of `data` (again after an interruption); false on the first failed write.
bool WriteAll(int fd, std::string_view data);

}  // namespace tw
