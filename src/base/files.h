// File-system services the logic needs, implemented per platform.
#pragma once

#include <string>

namespace tw {

// What a path names, found without opening it (a named pipe would block an open).
enum class FileKind {
    Missing,  // nothing there, or it cannot be looked at
    Regular,
    Directory,
    Fifo,
    Device,
    Other,  // a socket or anything else that is no file
};
FileKind KindOfFile(const std::wstring& path);

// True when the path names a regular file and this user may read it.
bool CanReadFile(const std::wstring& path);

// The path with links and relative parts resolved, so that two spellings of the same file or
// device compare equal; the path as given when it cannot be resolved.
std::wstring ResolvedPath(const std::wstring& path);

}  // namespace tw
