#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/files.h"
#include "base/temp_files.h"
#include "base/text_format.h"

namespace tw {

FileKind KindOfFile(const std::wstring& path) {
    const std::string p = ToUtf8(path);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISFIFO(st.st_mode)) return FileKind::Fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::Device;
    return FileKind::Other;
}

bool CanReadFile(const std::wstring& path) {
    return KindOfFile(path) == FileKind::Regular && ::access(ToUtf8(path).c_str(), R_OK) == 0;
}

std::wstring ResolvedPath(const std::wstring& path) {
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(ToUtf8(path).c_str(), resolved) == nullptr) return path;
    return FromUtf8(resolved);
}

bool RemoveFileNow(const std::wstring&, const std::string& utf8) {
    return ::unlink(utf8.c_str()) == 0;
}

}  // namespace tw
