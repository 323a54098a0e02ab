// A backup file read for a restore, and the three guards a restore must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "backup/contract.h"
#include "protocol/types.h"

namespace tw {

class LogOutput;

// "Restore operation disabled: password protected"

// The largest backup file a restore reads: far above real ones (a few hundred points of a few
// hundred bytes each), and a bound on what a wrong file can cost.
inline constexpr std::size_t kRestoreFileLimit = 16 * 1024 * 1024;

// The guards of a restore.
struct RestoreTests {
    bool sameModel = false;
    bool notNewer = false;          // the file's database revision is not above the controller's
    bool passwordAccepted = false;  // no password, or the entered one matches
    bool valuesValid = false;       // every id and value can be written as the file holds it
    bool Passed() const { return sameModel && notNewer && passwordAccepted && valuesValid; }
};
RestoreTests CheckRestoreTests(const ContractDocument& restoreDocument, const DeviceInfo& device,
                               std::uint32_t enteredPassword);

struct RestoreFileResult {
    bool opened = false;  // false: the file could not be read and nothing changed
    bool parsed = false;  // the text is a backup document (its list of points may be empty)
    std::wstring reason;  // why it was not opened
    RestoreTests tests;
};

// Loads the backup file at `path` (LoadBackupText) into `restoreDocument` for the controller
// `device` and moves the points without a value into `restoreDocument.pointsWithoutValue`. Logs
// at level 2 where a text that is no backup document fails, or where text follows it; or each
// failed test (model, database revision, password), then each point the file should not hold
// (an unknown type, an id twice, a value that is no string) on a line naming the file, then the
// points whose id or value cannot be written, listed under one heading. A file that cannot be
// read (missing, not a regular file, above kRestoreFileLimit) leaves everything as it was.
RestoreFileResult LoadRestoreDocument(LogOutput& log, const DeviceInfo& device,
                                      std::uint32_t enteredPassword, const std::wstring& path,
                                      ContractDocument& restoreDocument);

}  // namespace tw
