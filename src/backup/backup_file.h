// The backup file: the contract's layout with the value read from the controller for each point.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "backup/contract.h"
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
    std::wstring reason;  // the system's description when not saved
    // "path: reason", for the log at level 2.
    std::wstring Message() const;
};

// Writes the file atomically (see ReplaceFileContents). On success logs "%u point(s) saved"
// at level 0 with the line end; on failure logs nothing and returns the reason.
SaveResult SaveBackupFile(LogOutput& log, const ContractDocument& doc, const DeviceInfo& device,
                          const std::wstring& path);

}  // namespace tw
