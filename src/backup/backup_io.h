// The file operations of backups, implemented per platform.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Reads the whole file. On failure `reason` holds the system's description.
bool ReadWholeFile(const std::wstring& path, std::string& contents, std::wstring& reason);

// Writes `contents` into a new file beside `path` and moves it over `path` only once every byte
// has been written and flushed, so a failed or interrupted save leaves an existing file as it
// was. On failure the new file is removed and `reason` holds the system's description.
bool ReplaceFileContents(const std::wstring& path, std::string_view contents, std::wstring& reason);

}  // namespace tw
