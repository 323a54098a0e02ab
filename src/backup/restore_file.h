// A backup file read for a restore, and the three guards a restore must pass.
#pragma once

#include <cstdint>
#include <string>

#include "backup/contract.h"
#include "protocol/types.h"

namespace tw {

class LogOutput;

// "Restore operation disabled: password protected"
inline constexpr unsigned kTextPasswordProtected = 1098;

// The three guards of a restore.
struct RestoreTests {
    bool sameModel = false;
    bool notNewer = false;          // the file's database revision is not above the controller's
    bool passwordAccepted = false;  // no password, or the entered one matches
    bool Passed() const { return sameModel && notNewer && passwordAccepted; }
};
RestoreTests CheckRestoreTests(const ContractDocument& restoreDocument, const DeviceInfo& device,
                               std::uint32_t enteredPassword);

struct RestoreFileResult {
    bool opened = false;  // false: the file could not be read and nothing changed
    bool parsed = false;  // the text is a backup document
    std::wstring reason;  // the system's description when not opened
    RestoreTests tests;
};

// Loads the backup file at `path` into `restoreDocument` for the controller `device`, logs a
// failed test at level 2 (model, database revision, password, in that order) and moves the
// points without a value into `restoreDocument.pointsWithoutValue`. A file that cannot be read
// leaves everything as it was.
RestoreFileResult LoadRestoreDocument(LogOutput& log, const DeviceInfo& device,
                                      std::uint32_t enteredPassword, const std::wstring& path,
                                      ContractDocument& restoreDocument);

}  // namespace tw
