// Files read and written through a handle of the system's own, implemented per platform: the
// package's archive and the temporary copies of its members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/files.h"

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

// Who else may open a file while it is open for reading (Windows; POSIX shares always).
enum class FileSharing {
    None,     // no one: the file cannot change under the reader
    Readers,  // other readers that share it too (two processes reading one package at once)
};

// Opens an existing regular file for reading, shared as `sharing` says, without ever waiting (a
// pipe with no writer would block the open itself). On failure `error` gets the system error
// code (GetLastError or errno), and `kind` what the path names when it is no file (Regular
// otherwise): a read from a pipe or a device could wait for ever, and a folder has no bytes.
std::unique_ptr<NativeFile> OpenFileForReading(const std::wstring& path, unsigned long* error,
                                               FileKind* kind = nullptr,
                                               FileSharing sharing = FileSharing::None);

// Opens a reserved temporary file (see MakeTempFile) for reading and writing, emptied.
std::unique_ptr<NativeFile> CreateTempFile(const std::wstring& path);

// Whether an open file may lose its name, its data staying with the open handle (Linux): a
// temporary copy then goes from the folder as soon as it is open.
bool OpenFilesMayBeRemoved();

}  // namespace tw
