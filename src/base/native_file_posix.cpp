#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files_posix.h"
#include "base/native_file.h"
#include "base/text_format.h"

namespace tw {

namespace {

class PosixFile : public NativeFile {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    bool Read(void* buffer, std::size_t length, std::size_t* count) override {
        *count = 0;
        ssize_t n;
        do n = ::read(fd_, buffer, length);
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        *count = static_cast<std::size_t>(n);
        return true;
    }
    bool Write(const void* buffer, std::size_t length) override {
        // A write that took nothing leaves errno as it was: no full disk.
        errno = 0;
        if (WriteAll(fd_, std::string_view(static_cast<const char*>(buffer), length))) return true;
        full_ = errno == ENOSPC || errno == EDQUOT;
        return false;
    }
    bool Seek(std::uint64_t offset) override {
        return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    std::uint64_t Size() const override {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    bool DiskFull() const override { return full_; }

  private:
    int fd_;
    bool full_ = false;
};

}  // namespace

std::unique_ptr<NativeFile> OpenFileForReading(const std::wstring& path, unsigned long* error,
                                               FileKind* kind, FileSharing) {
    if (kind) *kind = FileKind::Regular;
    auto fail = [&](int code, FileKind refused) -> std::unique_ptr<NativeFile> {
        if (error) *error = static_cast<unsigned long>(code);
        if (kind) *kind = refused;
        return nullptr;
    };
    const std::string name = ToUtf8(path);
    // Looked at before opening: opening a device may already act on it (a serial port's lines).
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && KindOfMode(st.st_mode) != FileKind::Regular)
        return fail(EINVAL, KindOfMode(st.st_mode));
    // Then checked again on what was opened. Without O_NONBLOCK, opening a FIFO put there
    // meanwhile would wait for a writer; the flag is cleared once the file is known regular.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno, FileKind::Regular);
    int code = 0;
    FileKind refused = FileKind::Regular;
    int flags = -1;
    if (::fstat(fd, &st) != 0) {
        code = errno;
    } else if ((refused = KindOfMode(st.st_mode)) != FileKind::Regular) {
        code = EINVAL;
    } else if ((flags = ::fcntl(fd, F_GETFL)) == -1 ||
               ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        code = errno;
    } else {
        return std::make_unique<PosixFile>(fd);
    }
    ::close(fd);
    return fail(code, refused);
}

std::unique_ptr<NativeFile> CreateTempFile(const std::wstring& path) {
    int fd =
        ::open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
}

bool OpenFilesMayBeRemoved() {
    return true;
}

}  // namespace tw
