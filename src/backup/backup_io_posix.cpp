#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text_format.h"
#include "backup/backup_io.h"

namespace tw {

namespace {

std::wstring ErrnoText(int error) {
    return FromUtf8(std::strerror(error));
}

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::size_t limit, std::string& contents,
                   ReadRefusal& refusal) {
    contents.clear();
    refusal = ReadRefusal{};
    const auto kindOf = [](mode_t mode) {
        if (S_ISREG(mode)) return FileKind::Regular;
        if (S_ISDIR(mode)) return FileKind::Directory;
        if (S_ISFIFO(mode)) return FileKind::Fifo;
        if (S_ISSOCK(mode)) return FileKind::Socket;
        return FileKind::Device;
    };
    const std::string name = ToUtf8(path);
    // Told apart before the open, which a socket would fail with a puzzling reason.
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) refusal.kind = kindOf(st.st_mode);
    if (refusal.kind != FileKind::Regular) return false;
    // Not blocking: a FIFO without a writer would hold the open for ever.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        refusal.reason = ErrnoText(errno);
        return false;
    }
    // The path may name something else by now.
    if (::fstat(fd, &st) != 0) {
        refusal.reason = ErrnoText(errno);
        ::close(fd);
        return false;
    }
    refusal.kind = kindOf(st.st_mode);
    refusal.tooLarge =
        refusal.kind == FileKind::Regular && static_cast<unsigned long long>(st.st_size) > limit;
    char buf[65536];
    while (refusal.kind == FileKind::Regular && !refusal.tooLarge) {
        // One byte past the limit tells a file that grew beyond it.
        const std::size_t room = limit + 1 - contents.size();
        ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refusal.reason = ErrnoText(errno);
            break;
        }
        if (n == 0) {
            ::close(fd);
            return true;
        }
        contents.append(buf, static_cast<std::size_t>(n));
        refusal.tooLarge = contents.size() > limit;
    }
    ::close(fd);
    contents.clear();
    return false;
}

bool ReplaceFileContents(const std::wstring& path, std::string_view contents,
                         std::wstring& reason) {
    const std::string target = ToUtf8(path);
    if (target.empty()) {
        reason = ErrnoText(ENOENT);
        return false;
    }
    // A name of our own in the same folder, so that the final rename cannot cross file systems.
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    int error = 0;
    if (!WriteAll(fd, contents) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        reason = ErrnoText(error);
        return false;
    }
    // Make the new name itself durable; a failure here does not undo the save.
    int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace tw
