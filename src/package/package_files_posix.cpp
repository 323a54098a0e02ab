/*
 * POSIX side of the native file functions. A descriptor-backed NativeFile handles reading, writing
 * and seeking, and opening for reading refuses folders. Temporary files are created under TMPDIR,
 * or /tmp when it is unset or empty; MakeTempFileName registers each name with KeepTempFile, and
 * RemoveFile unregisters it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/temp_files.h"
#include "base/text_format.h"
#include "package/package_files.h"

namespace tw {

namespace {

// Owns its descriptor and closes it when destroyed.
class PosixFile : public NativeFile {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    bool Read(void* buffer, std::size_t length, std::size_t* count) override {
        *count = 0;
        ssize_t n;
        // Retried when a signal interrupts the read; a true result with count 0 means end of file.
        do n = ::read(fd_, buffer, length);
        while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        *count = static_cast<std::size_t>(n);
        return true;
    }
    bool Write(const void* buffer, std::size_t length) override {
        const char* p = static_cast<const char*>(buffer);
        while (length > 0) {
            ssize_t n = ::write(fd_, p, length);
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as failure, so the loop cannot spin forever.
            if (n <= 0) return false;
            p += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Seek(std::uint64_t offset) override {
        // True only when the new position equals the requested one.
        return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    std::uint64_t Size() const override {
        struct stat st {};
        // Returns 0 when fstat fails, so the file then looks empty.
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

  private:
    int fd_;
};

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // A slash is appended when missing, so a file name can follow directly.
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::unique_ptr<NativeFile> OpenFileForReading(const std::wstring& path, unsigned long* error) {
    int fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // A folder can be opened with O_RDONLY, so it is rejected after fstat, with EISDIR as the
        // reported error.
        if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) return std::make_unique<PosixFile>(fd);
        ::close(fd);
        errno = EISDIR;
    }
    if (error) *error = static_cast<unsigned long>(errno);
    return nullptr;
}

bool MakeTempFileName(std::wstring* path) {
    // Four hex digits give 65536 names; start somewhere different in each process and take
    // the first one nobody has. O_EXCL makes the claim safe in a shared folder.
    const std::string folder = TempFolder();
    // Start point for the name search, mixed from the process id and the time.
    const unsigned start =
        static_cast<unsigned>(::getpid() * 2654435761u) ^ static_cast<unsigned>(std::time(nullptr));
    for (unsigned i = 0; i < 0x10000; ++i) {
        char name[16];
        // Only the low 16 bits are used: 0x1ABCD gives "zpxABCD.tmp", 11 characters, which fit in
        // name.
        std::snprintf(name, sizeof name, "zpx%04X.tmp", (start + i) & 0xFFFF);
        const std::string full = folder + name;
        // O_NOFOLLOW refuses a symbolic link at the name; mode 0600 limits access to the owner.
        int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The file is left empty; only its name is returned.
        if (fd >= 0) {
            ::close(fd);
            *path = FromUtf8(full);
            KeepTempFile(*path);
            return true;
        }
        // Only a name already taken moves the search on; any other error ends it.
        if (errno != EEXIST) return false;
    }
    return false;
}

std::unique_ptr<NativeFile> CreateTempFile(const std::wstring& path) {
    // Truncates an existing file at the path instead of failing as MakeTempFileName does.
    int fd =
        ::open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
}

bool RemoveFile(const std::wstring& path) {
    const bool removed = ::unlink(ToUtf8(path).c_str()) == 0;
    // Forgotten even when unlink fails.
    ForgetTempFile(path);
    return removed;
}

bool OpenFilesMayBeRemoved() {
    // POSIX lets an open file be unlinked, so this is always true.
    return true;
}

}  // namespace tw
