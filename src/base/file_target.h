// Why a file cannot be written where the technician asked, as the error line to show: said
// before the job starts, so that nothing is done that could not be kept.
#pragma once

#include <optional>
#include <string>

#include "base/files.h"
#include "base/texts.h"

namespace tw {

// The error lines of one kind of file written (a backup, a service record), the path first.
struct TargetTexts {
    TextId folder;        // the path names a folder
    TextId device;        // a device
    TextId pipe;          // a pipe or a socket
    TextId cannotWrite;   // the path, the system's reason
    TextId cannotCreate;  // the path, its folder, the system's reason
};

// Why the file `target` describes (see ExamineFileTarget) can neither be written in place nor
// made in its folder; nothing when it can.
std::optional<TextRef> TargetRefusal(const std::wstring& path, const FileTarget& target,
                                     const TargetTexts& texts);

// Whether two paths name one file: by its identity where both are there (through links and
// every other spelling), by their PathKey where neither is yet.
bool SameFile(const std::wstring& a, const std::wstring& b);

}  // namespace tw
