#include "console/kept_configuration.h"

#include "base/files.h"
#include "base/text_format.h"

namespace tw {

std::wstring KeptBackupPath(const std::wstring& folder, const std::wstring& who, std::time_t now) {
    wchar_t stamp[32] = L"";
    if (const std::tm* local = std::localtime(&now))
        std::wcsftime(stamp, sizeof stamp / sizeof stamp[0], L"%Y%m%d-%H%M%S", local);
    const std::wstring stem = JoinPath(folder, who + L"-" + stamp);
    std::wstring path = stem + L".zbk";
    // Two runs on one controller within a second must not share a file: the first backup
    // would be replaced by the second.
    for (unsigned n = 2; KindOfFile(path) != FileKind::None; ++n)
        path = stem + Format(L"-%u", n) + L".zbk";
    return path;
}

std::vector<PointRecord> LeaveOutPointsNotIn(ContractDocument& backup,
                                             const ContractDocument& contract) {
    std::vector<PointRecord> leftOut;
    for (auto it = backup.points.begin(); it != backup.points.end();) {
        if (contract.points.count(it->first)) {
            ++it;
            continue;
        }
        leftOut.push_back(it->second);
        it = backup.points.erase(it);
    }
    return leftOut;
}

}  // namespace tw
