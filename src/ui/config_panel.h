// The configuration panel's checks and messages that need no controller: the backup file
// path, the point count, loading a backup file for a restore and the start button's rule.
#pragma once

#include <cstdint>
#include <string>

#include "backup/contract.h"
#include "backup/restore_file.h"
#include "protocol/types.h"
#include "ui/config_ids.h"

namespace tw {

class Controls;
class LogOutput;

// Loads the backup file at `path` into `restoreDocument` for the controller `device`, logs a
// failed test at level 2 (model, database revision, password, in that order), moves the points
// without a value into `restoreDocument.pointsWithoutValue` and fills the category list from
// the document. A file that cannot be read leaves everything as it was.
// Afterwards the caller restores the category selection and calls UpdateStartButton.
RestoreFileResult LoadRestoreFile(Controls& controls, LogOutput& log, const DeviceInfo& device,
                                  std::uint32_t enteredPassword, const std::wstring& path,
                                  const std::wstring& languageName,
                                  ContractDocument& restoreDocument);

// False when the path box is empty; with `mustExist`, true only for a file that may be read.
bool CheckConfigPath(const Controls& controls, bool mustExist);

// Logs how many points the contract offers, or "No points to backup" at level 2 and disables
// the start button.
void ShowBackupCount(Controls& controls, LogOutput& log, const ContractDocument& contract);

// Enables the start button exactly when a category is selected and either the save direction
// is ready (path given, the contract has points) or the restore direction is (the file may be
// read and the restore tests pass).
void UpdateStartButton(Controls& controls, const ContractDocument& contract,
                       const ContractDocument& restoreDocument, const DeviceInfo& device,
                       std::uint32_t enteredPassword);

}  // namespace tw
