#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/temp_files.h"
#include "base/text_format.h"

namespace tw {

bool CanReadFile(const std::wstring& path) {
    std::string p = ToUtf8(path);
    struct stat st {};
    return !p.empty() && ::access(p.c_str(), R_OK) == 0 && ::stat(p.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

bool RemoveFileNow(const std::wstring&, const std::string& utf8) {
    return ::unlink(utf8.c_str()) == 0;
}

}  // namespace tw
