#include <io.h>
#include <windows.h>

#include "base/files.h"
#include "base/temp_files.h"

namespace tw {

bool CanReadFile(const std::wstring& path) {
    if (path.empty() || _waccess(path.c_str(), 4) != 0) return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RemoveFileNow(const std::wstring& wide, const std::string&) {
    return DeleteFileW(wide.c_str()) != FALSE;
}

}  // namespace tw
