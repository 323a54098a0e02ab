#include "base/files_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/temp_files.h"
#include "base/text_format.h"
#include "base/texts.h"

namespace tw {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kLinkLimit = 40;

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The destination of a link, relative to the link's own folder when not absolute.
bool FollowLink(std::string& path) {
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
    std::string to(buffer.data(), static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : FolderOf(path) + "/" + to;
    return true;
}

// Only root may give a file away; a group of one's own may still be kept. Otherwise the file
// becomes this user's, with the permissions it had.
bool KeepOwner(int fd, const struct stat& old) {
    return ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
           ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

}  // namespace

std::wstring FolderOf(const std::wstring& path) {
    return FromUtf8(FolderOf(ToUtf8(path)));
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'/') return folder + name;
    return folder + L"/" + name;
}

std::wstring ErrnoText(int error) {
    return FromUtf8(std::strerror(error));
}

std::wstring MakeTempFile(const std::wstring& prefix) {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    // Four hex digits give 65536 names; start somewhere different in each process and take
    // the first one nobody has. O_EXCL makes the claim safe in a shared folder.
    const std::string stem = folder + ToUtf8(prefix);
    const unsigned start =
        static_cast<unsigned>(::getpid() * 2654435761u) ^ static_cast<unsigned>(std::time(nullptr));
    for (unsigned i = 0; i < 0x10000; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04X", (start + i) & 0xFFFF);
        const std::string full = stem + number + ".tmp";
        const int fd =
            ::open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            const std::wstring path = FromUtf8(full);
            KeepTempFile(path);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing would repeat for ever.
        if (n == 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Pipe;
}

FileKind KindOfFile(const std::wstring& path) {
    const std::string p = ToUtf8(path);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return FileKind::None;
    return KindOfMode(st.st_mode);
}

bool CanReadFile(const std::wstring& path) {
    return KindOfFile(path) == FileKind::Regular && ::access(ToUtf8(path).c_str(), R_OK) == 0;
}

std::wstring PathProblem(const std::wstring& path) {
    struct stat st {};
    if (path.empty() || ::stat(ToUtf8(path).c_str(), &st) == 0) return {};
    return errno == ENOENT || errno == ENOTDIR ? std::wstring() : ErrnoText(errno);
}

std::optional<FileIdentity> IdentityOfFile(const std::wstring& path) {
    struct stat st {};
    if (path.empty() || ::stat(ToUtf8(path).c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::wstring PathKey(const std::wstring& path) {
    // Links followed as a write would follow them, a link to a file not made yet included.
    const std::string p = ToUtf8(ExamineFileTarget(path).path);
    const std::string folder = FolderOf(p);
    const std::size_t slash = p.rfind('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) != nullptr) {
        const std::string real = resolved;
        return FromUtf8(real.back() == '/' ? real + name : real + "/" + name);
    }
    // No folder either: the spelling alone.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(p, error);
    return FromUtf8((error ? std::filesystem::path(p) : absolute).lexically_normal().string());
}

std::wstring ProgramPath() {
    std::string path = "/proc/self/exe";
    return FollowLink(path) ? FromUtf8(path) : std::wstring();
}

std::wstring ResolvedPath(const std::wstring& path) {
    char resolved[PATH_MAX];
    if (path.empty() || ::realpath(ToUtf8(path).c_str(), resolved) == nullptr) return path;
    return FromUtf8(resolved);
}

bool RemoveFileNow(const std::wstring&, const std::string& utf8) {
    return ::unlink(utf8.c_str()) == 0;
}

bool ReadWholeFile(const std::wstring& path, std::size_t limit, std::string& contents,
                   ReadRefusal& refusal) {
    contents.clear();
    refusal = ReadRefusal{};
    const std::string name = ToUtf8(path);
    // Told apart before the open, which a socket would fail with a puzzling reason.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) refusal.kind = KindOfMode(st.st_mode);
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
    refusal.kind = KindOfMode(st.st_mode);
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

FileTarget ExamineFileTarget(const std::wstring& path) {
    FileTarget target;
    std::string p = ToUtf8(path);
    if (p.empty()) {
        target.problem = ErrnoText(ENOENT);
        return target;
    }
    // Links are followed one by one, so that a link to a file not made yet leads to where it
    // will be.
    int error = 0;
    struct stat st {};
    for (int hops = 0;; ++hops) {
        if (::lstat(p.c_str(), &st) != 0) {
            error = errno;
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == kLinkLimit || !FollowLink(p)) {
            error = hops == kLinkLimit ? ELOOP : errno;
            break;
        }
    }
    target.path = FromUtf8(p);
    const std::string folder = FolderOf(p);
    target.folder = FromUtf8(folder);
    if (error != 0 && error != ENOENT) {
        target.problem = ErrnoText(error);
        return target;
    }
    target.kind = error == ENOENT ? FileKind::None : KindOfMode(st.st_mode);
    if (target.kind == FileKind::Regular && ::access(p.c_str(), W_OK) != 0) {
        target.problem = ErrnoText(errno);
        return target;
    }
    target.canWriteFile = target.kind == FileKind::Regular;
    if (target.canWriteFile) target.links = static_cast<unsigned>(st.st_nlink);
    // A new name in the folder, and a rename over the old one, need the folder's write right.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        target.problem = ErrnoText(errno);
        return target;
    }
    target.canWriteFolder = true;
    return target;
}

namespace {

bool WriteInPlace(const std::string& path, std::string_view contents, std::wstring& reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    int error = 0;
    if (!WriteAll(fd, contents) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) reason = ErrnoText(error);
    return error == 0;
}

}  // namespace

bool ReplaceFileContents(const FileTarget& target, std::string_view contents,
                         std::wstring& reason) {
    if (target.kind != FileKind::Regular && target.kind != FileKind::None) {
        reason = ErrnoText(EINVAL);
        return false;
    }
    const std::string path = ToUtf8(target.path);
    if (target.kind == FileKind::Regular && (!target.canWriteFolder || target.links > 1))
        return WriteInPlace(path, contents, reason);
    // A name of our own in the same folder, so that the final rename cannot cross file systems
    // and two processes never write the same temporary file.
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    int error = 0;
    struct stat old {};
    if (target.kind == FileKind::Regular && ::stat(path.c_str(), &old) == 0) {
        KeepOwner(fd, old);
        if (::fchmod(fd, old.st_mode & 0777) != 0) error = errno;
    }
    if (error == 0 && (!WriteAll(fd, contents) || ::fsync(fd) != 0)) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        reason = ErrnoText(error);
        return false;
    }
    // Make the new name itself durable; a failure here does not undo the save.
    int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

NewFile CreateNewFile(const std::wstring& path, std::wstring& reason) {
    const int fd =
        ::open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return NewFile::Exists;
        reason = ErrnoText(errno);
        return NewFile::Failed;
    }
    ::close(fd);
    return NewFile::Created;
}

bool AppendRecord(const std::wstring& path, std::string_view record, std::wstring& reason) {
    const std::string name = ToUtf8(path);
    // Not blocking: a FIFO put there since the run started would hold the open for ever.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Read as well, for the file's last byte; a file this user may only write still takes
    // records.
    int fd = ::open(name.c_str(), O_RDWR | kFlags, 0644);
    if (fd < 0 && errno == EACCES) fd = ::open(name.c_str(), O_WRONLY | kFlags, 0644);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (KindOfMode(st.st_mode) != FileKind::Regular) {
        reason = Text(FileKindText(KindOfMode(st.st_mode)));
        ::close(fd);
        return false;
    } else {
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // Under the lock the end stays where it is found: every writer takes its turn.
        if (rc != 0 || ::fstat(fd, &st) != 0) error = errno;
    }
    if (error == 0) {
        char last = '\n';
        if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
        errno = 0;
        // A write that takes nothing sets no errno: the disk is full.
        if (!WriteAll(fd, RecordAfter(static_cast<std::uint64_t>(st.st_size), last, record)))
            error = errno != 0 ? errno : ENOSPC;
        // A site relies on the record: one that may not reach the disk is not written.
        else if (::fsync(fd) != 0)
            error = errno;
        // Whole or not at all: what went in of it (a full disk, a size limit) is cut off.
        if (error != 0 && ::ftruncate(fd, st.st_size) == 0) ::fsync(fd);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) reason = ErrnoText(error);
    return error == 0;
}

FileLock::FileLock(const std::wstring& path) {
    int fd = ::open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

FileLock::~FileLock() {
    if (Held()) ::close(static_cast<int>(handle_));
}

}  // namespace tw
