#include "session/kept_configuration.h"

#include "base/files.h"
#include "base/text_format.h"

namespace tw {

std::optional<std::wstring> ReserveKeptBackup(const std::wstring& folder, const std::wstring& who,
                                              std::time_t now, std::wstring& reason) {
    // Far more than controllers that share a name and a second; a bound on a folder that
    // refuses every name in a way that looks like "exists".
    constexpr unsigned kTries = 10000;
    wchar_t stamp[32] = L"";
    if (const std::tm* local = std::localtime(&now))
        std::wcsftime(stamp, sizeof stamp / sizeof stamp[0], L"%Y%m%d-%H%M%S", local);
    const std::wstring stem = JoinPath(folder, who + L"-" + stamp);
    // Two controllers whose names meet in one second (two runs, two ports of one base name,
    // two devices of one serial number) must never share a file: one would be restored with
    // the other's values. Looking whether a name exists would leave both free to take it.
    for (unsigned n = 1; n <= kTries; ++n) {
        const std::wstring path = stem + (n == 1 ? L"" : Format(L"-%u", n)) + L".zbk";
        switch (CreateNewFile(path, reason)) {
            case NewFile::Created:
                return path;
            case NewFile::Exists:
                continue;
            case NewFile::Failed:
                return std::nullopt;
        }
    }
    reason = Format(L"%u names taken", kTries);
    return std::nullopt;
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
