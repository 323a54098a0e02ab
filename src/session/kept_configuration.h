// What -k keeps of a controller's configuration across an update: the backup taken before the
// first component is sent, and how much of it the controller took back once it runs the update.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "backup/contract.h"

namespace tw {

struct KeptConfiguration {
    enum class Phase { None, Saving, Updating, Restoring, Restored };
    Phase phase = Phase::None;
    std::wstring file;
    unsigned selected = 0;  // the points the backup was to read
    unsigned saved = 0;
    unsigned restored = 0;
    unsigned failed = 0;  // refused by the controller until the restore gave them up
    bool interrupted = false;
    // The backup's points that the database revision after the update does not have.
    std::vector<PointRecord> leftOut;

    bool Kept() const { return phase != Phase::None && phase != Phase::Saving; }
    // The controller took back every point it still has.
    bool Complete() const { return phase == Phase::Restored && failed == 0 && !interrupted; }
    unsigned Refused() const { return failed + static_cast<unsigned>(leftOut.size()); }
};

// Reserves a new file in `folder` for `who` (the controller's serial number or port, fit for a
// file name) at local time `now`: "who-YYYYMMDD-HHMMSS.zbk", "-2", "-3"... added while one
// exists. The file is made empty at once, so that no other controller of this run or of another
// process can choose the same name before the backup is written into it. Nothing when no file
// can be made there (`reason` says why).
std::optional<std::wstring> ReserveKeptBackup(const std::wstring& folder, const std::wstring& who,
                                              std::time_t now, std::wstring& reason);

// Takes the points that `contract` does not have out of `backup`, and returns them.
std::vector<PointRecord> LeaveOutPointsNotIn(ContractDocument& backup,
                                             const ContractDocument& contract);

}  // namespace tw
