// The backup file: the contract's layout with the value read from the controller for each point.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backup/contract.h"
#include "base/texts.h"
#include "protocol/types.h"

namespace tw {

class LogOutput;

// The document as written: only points with a value, the controller's firmware revision and
// the program's own revision.
nlohmann::json BackupDocumentJson(const ContractDocument& doc, const DeviceInfo& device);
// The whole file text (styled form, final line feed).
std::string BackupFileText(const ContractDocument& doc, const DeviceInfo& device);
bool WriteBackupDocument(std::ostream& out, const ContractDocument& doc, const DeviceInfo& device);

struct SaveResult {
    bool saved = false;
    unsigned pointCount = 0;  // points written
    std::wstring path;
    TextRef message = std::wstring();  // the error line when not saved, naming the file and why
};

// Why a backup cannot be written to `path` (a folder, a device, a folder that does not exist
// or cannot be written, ...), as the error line to show; nothing when it can. Asked before the
// controller is read, and again when saving.
std::optional<TextRef> BackupTargetRefusal(const std::wstring& path);

// Writes the file atomically (see ReplaceFileContents), through a link to the real file. On
// success logs "%u point(s) saved" at level 0 with the line end; on failure logs nothing and
// returns the error line.
SaveResult SaveBackupFile(LogOutput& log, const ContractDocument& doc, const DeviceInfo& device,
                          const std::wstring& path);

}  // namespace tw
