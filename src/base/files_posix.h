// What the POSIX file code of several layers shares.
#pragma once

#include <sys/types.h>

#include "base/files.h"

namespace tw {

// What a stat mode names.
FileKind KindOfMode(mode_t mode);

}  // namespace tw
