/*
 * Implements NativeFile on Windows over a HANDLE from CreateFileW. OpenFileForReading refuses a
 * folder before opening and a pipe or device after, reporting its kind and a system error code.
 * CreateTempFile opens a file for reading and writing with no sharing, dropping any earlier
 * contents. Win32File closes its handle when destroyed.
 */
#include <windows.h>

#include <string_view>

#include "base/files_win32.h"
#include "base/native_file.h"

namespace tw {

namespace {

class Win32File : public NativeFile {
  public:
    explicit Win32File(HANDLE h) : h_(h) {}
    ~Win32File() override { CloseHandle(h_); }
    bool Read(void* buffer, std::size_t length, std::size_t* count) override {
        DWORD got = 0;
        SetLastError(0);
        // *count gets whatever ReadFile reported, even when the call fails.
        BOOL ok = ReadFile(h_, buffer, static_cast<DWORD>(length), &got, nullptr);
        *count = got;
        return ok != FALSE;
    }
    bool Write(const void* buffer, std::size_t length) override {
        if (WriteAll(h_, std::string_view(static_cast<const char*>(buffer), length))) return true;
        // The error is read right after WriteAll fails; either of the two disk-full codes sets the
        // flag that DiskFull reports.
        const DWORD error = GetLastError();
        full_ = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
        return false;
    }
    bool Seek(std::uint64_t offset) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        // The offset is measured from the start of the file and is not checked against Size.
        return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) != FALSE;
    }
    std::uint64_t Size() const override {
        LARGE_INTEGER size;
        // A failed query reads as size 0, the same as an empty file.
        return GetFileSizeEx(h_, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    }
    bool DiskFull() const override { return full_; }

  private:
    HANDLE h_;
    bool full_ = false;
};

}  // namespace

std::unique_ptr<NativeFile> OpenFileForReading(const std::wstring& path, unsigned long* error,
                                               FileKind* kind, FileSharing sharing) {
    if (kind) *kind = FileKind::Regular;
    auto fail = [&](DWORD code, FileKind refused) -> std::unique_ptr<NativeFile> {
        if (error) *error = code;
        if (kind) *kind = refused;
        return nullptr;
    };
    // A folder cannot be opened as a file; say what it is rather than "access denied".
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_DIRECTORY, FileKind::Folder);
    // FILE_SHARE_READ is given only for Readers, so other processes may read the file but not
    // write or delete it while it is open. OPEN_EXISTING fails on a missing file instead of
    // creating one.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           sharing == FileSharing::Readers ? FILE_SHARE_READ : 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(GetLastError(), FileKind::Regular);
    // A pipe or a device (NUL, a COM port) would be read as a stream that may never end.
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_DISK) return std::make_unique<Win32File>(h);
    CloseHandle(h);
    // FILE_TYPE_PIPE is reported as a pipe; every other non-disk type, such as a character device
    // or an unknown type, is reported as a device.
    return fail(ERROR_INVALID_FUNCTION, type == FILE_TYPE_PIPE ? FileKind::Pipe : FileKind::Device);
}

std::unique_ptr<NativeFile> CreateTempFile(const std::wstring& path) {
    // Share mode 0 keeps other openers out, and CREATE_ALWAYS empties a reserved file that already
    // exists.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
}

// A file opened without delete sharing keeps its name until it is closed.
bool OpenFilesMayBeRemoved() {
    return false;
}

}  // namespace tw
