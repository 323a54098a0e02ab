#include <io.h>
#include <windows.h>

#include <vector>

#include "base/files.h"
#include "base/temp_files.h"

namespace tw {

FileKind KindOfFile(const std::wstring& path) {
    if (path.empty()) return FileKind::Missing;
    // A device name (COM1, NUL, \\.\pipe\x) has no attributes of a file on disk.
    if (path.rfind(L"\\\\.\\", 0) == 0) return FileKind::Device;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Device;
    return FileKind::Regular;
}

bool CanReadFile(const std::wstring& path) {
    return KindOfFile(path) == FileKind::Regular && _waccess(path.c_str(), 4) == 0;
}

std::wstring ResolvedPath(const std::wstring& path) {
    if (path.empty()) return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
    if (length == 0 || length >= size) return path;
    return std::wstring(buffer.data(), length);
}

bool RemoveFileNow(const std::wstring& wide, const std::string&) {
    return DeleteFileW(wide.c_str()) != FALSE;
}

}  // namespace tw
