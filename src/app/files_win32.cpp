/*
 * Says whether a path is non-empty and readable, through _waccess with mode 4.
 */
#include <io.h>
#include <windows.h>

#include "app/files.h"

namespace tw {

bool CanReadFile(const std::wstring& path) {
    return !path.empty() && _waccess(path.c_str(), 4) == 0;
}

}  // namespace tw
