// File-system services the logic needs, implemented per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text_ids.h"

namespace tw {

// What a path names.
enum class FileKind {
    None,     // nothing there (yet)
    Regular,  // a file
    Folder,
    Device,  // a character or block device (/dev/null, NUL, a COM port)
    Pipe,    // a FIFO or a socket
    Unknown  // the path could not be examined
};
// Found without opening the path (a named pipe would block an open); links are followed.
FileKind KindOfFile(const std::wstring& path);

// True when the path names a regular file and this user may read it.
bool CanReadFile(const std::wstring& path);

// Why the path cannot be looked at (a loop of links, a folder on the way this user may not
// search), in the system's words; empty when it can be, or when nothing is there.
std::wstring PathProblem(const std::wstring& path);

// What tells one file from another, whatever name or link reaches it: the device and inode
// (POSIX), the volume serial number and file index (Windows).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of what the path names, links followed; none when nothing is there.
std::optional<FileIdentity> IdentityOfFile(const std::wstring& path);
// A path to a file not made yet, in the form every spelling of it shares: absolute, with its
// links (a link to a file not made yet included), "." and ".." resolved, and its case folded
// where the system ignores case.
std::wstring PathKey(const std::wstring& path);
// The file this program runs from; empty when the system does not say.
std::wstring ProgramPath();

// The folder a path names a file in ("." for a bare name); a root keeps its separator.
std::wstring FolderOf(const std::wstring& path);
// `name` in `folder`, with the system's separator between them unless the folder ends in one.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// The path with links and relative parts resolved, so that two spellings of the same file or
// device compare equal; the path as given when it cannot be resolved.
std::wstring ResolvedPath(const std::wstring& path);

// Why ReadWholeFile read nothing.
struct ReadRefusal {
    std::wstring reason;                // the system's description, when the system refused
    FileKind kind = FileKind::Regular;  // not Regular: refused for what the path names
    bool tooLarge = false;              // a regular file of more than the limit
};

// Reads the whole of a regular file of at most `limit` bytes. Anything else is refused without
// waiting on it (a FIFO without a writer, a device) or reading past the limit (a file that
// keeps growing).
bool ReadWholeFile(const std::wstring& path, std::size_t limit, std::string& contents,
                   ReadRefusal& refusal);

// What a path names that is no regular file, in words ("a directory"): a text's id.
inline TextId FileKindText(FileKind kind) {
    switch (kind) {
        case FileKind::Folder:
            return TextId::KindFolder;
        case FileKind::Pipe:
            return TextId::KindPipe;
        case FileKind::Device:
            return TextId::KindDevice;
        default:
            return TextId::KindSpecial;
    }
}

// What a path to be written names, once symbolic links are followed.
struct FileTarget {
    std::wstring path;    // the real file: every link followed
    std::wstring folder;  // the folder that holds it
    FileKind kind = FileKind::Unknown;
    bool canWriteFile = false;    // an existing file may be written
    bool canWriteFolder = false;  // a file may be created in the folder and renamed there
    unsigned links = 1;           // names the existing file has (hard links)
    std::wstring problem;         // the system's description of what stops the write
};

FileTarget ExamineFileTarget(const std::wstring& path);

// Writes `contents` into a new file of this process's own beside the target and moves it over
// the target only once every byte has been written and flushed, so a failed or interrupted save
// leaves an existing file as it was. An existing file keeps its permissions and owner (where
// the system lets this user keep them). The target must be a file or no file yet. On failure
// the new file is removed and `reason` holds the system's description. An existing file that
// cannot be replaced so (its folder takes no new name, or it has other names that a new file
// would leave behind) is written in place instead: truncated, written and flushed.
bool ReplaceFileContents(const FileTarget& target, std::string_view contents, std::wstring& reason);

// Makes a new, empty file at `path` that nothing else may have made first (links are not
// followed), so that from then on the name is this process's, whoever else chooses names in the
// folder at the same moment. Exists: something is there already; Failed: `reason` says why.
enum class NewFile { Created, Exists, Failed };
NewFile CreateNewFile(const std::wstring& path, std::wstring& reason);

// Adds `record` (whole lines) to the end of the file at `path`, whole or not at all: the writers
// of the file take turns under an exclusive lock of it (flock on POSIX, LockFileEx on Windows),
// each writing at the end it finds there; a write that fails or goes in part is cut off again,
// back to the size the file had. A file that does not end with a line end (a fragment another
// program left) gets one before the record, so that the record is a line of its own. The file
// is made if missing (rw-r--r-- on POSIX, before the umask); its folder is not. The record is
// flushed to the disk before it counts as written. On failure `reason` holds the system's
// description.
bool AppendRecord(const std::wstring& path, std::string_view record, std::wstring& reason);

// What AppendRecord writes to a file of `size` bytes whose last byte is `last`: the record, on
// a line of its own.
inline std::string RecordAfter(std::uint64_t size, char last, std::string_view record) {
    std::string data = size > 0 && last != '\n' ? "\n" : "";
    return data.append(record);
}

// An exclusive lock on a lock file (created if need be), held while the object lives; other
// processes wait for it.
class FileLock {
  public:
    explicit FileLock(const std::wstring& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return handle_ != kNone; }

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

}  // namespace tw
