// The few file services the package code needs, implemented per platform: plain files opened
// for reading, temporary files for extracted members, and removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/texts.h"
#include "package/zip_archive.h"

namespace tw {

class NativeFile {
  public:
    virtual ~NativeFile() = default;
    // False on a system failure; a count of 0 with true means the end of the file.
    virtual bool Read(void* buffer, std::size_t length, std::size_t* count) = 0;
    virtual bool Write(const void* buffer, std::size_t length) = 0;
    // Whether the last failed Write found the disk full.
    virtual bool DiskFull() const = 0;
    virtual bool Seek(std::uint64_t offset) = 0;
    virtual std::uint64_t Size() const = 0;
};

// Opens an existing regular file for reading, shared with no one, without ever waiting (a pipe
// with no writer would block the open itself). On failure `error` gets the system error code
// (GetLastError or errno), and `kind` what the path names when it is no file (Regular
// otherwise): a read from a pipe or a device could wait for ever, and a folder has no bytes.
std::unique_ptr<NativeFile> OpenFileForReading(const std::wstring& path, unsigned long* error,
                                               FileKind* kind = nullptr);
// "ERROR: '<path>' is a folder, not a file" and the like.
TextRef NotAFileMessage(const std::wstring& path, FileKind kind);

// The prefix of the package's temporary files (made with MakeTempFile).
inline constexpr wchar_t kPackageTempPrefix[] = L"zpx";
// Opens a reserved temporary file for reading and writing, emptied.
std::unique_ptr<NativeFile> CreateTempFile(const std::wstring& path);

// Removes a file, and forgets it as a temporary file.
bool RemoveFile(const std::wstring& path);
// Whether an open file may lose its name, its data staying with the open handle (Linux): a
// temporary copy then goes from the folder as soon as it is open.
bool OpenFilesMayBeRemoved();

// An archive read straight from a file.
class FileZipSource : public ZipSource {
  public:
    explicit FileZipSource(std::unique_ptr<NativeFile> file)
        : file_(std::move(file)), size_(file_->Size()) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

  private:
    std::unique_ptr<NativeFile> file_;
    std::uint64_t size_;
};

std::unique_ptr<ZipArchive> OpenZipFile(const std::wstring& path, ZipOpenError* error = nullptr,
                                        FileKind* kind = nullptr);

}  // namespace tw
