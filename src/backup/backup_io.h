// The file operations of backups, implemented per platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// What a path names, when it is not a regular file.
enum class FileKind { Regular, Directory, Fifo, Device, Socket };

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

// Writes `contents` into a new file beside `path` and moves it over `path` only once every byte
// has been written and flushed, so a failed or interrupted save leaves an existing file as it
// was. On failure the new file is removed and `reason` holds the system's description.
bool ReplaceFileContents(const std::wstring& path, std::string_view contents, std::wstring& reason);

}  // namespace tw
