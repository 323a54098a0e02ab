// Contract and backup-file loading from arbitrary bytes. Whatever loads must survive a
// write and a second load unchanged, as a backup then a restore would see it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backup/backup_file.h"
#include "backup/contract.h"
#include "backup/json_text.h"

namespace {

tw::DeviceInfo FuzzController() {
    tw::DeviceInfo d;
    d.platform = 21;
    d.model = 163;
    d.databaseVersion = 3;
    d.password = 0;
    d.firmwareVersion = L"4.2.17";
    return d;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tw::DeviceInfo device = FuzzController();

    nlohmann::json value;
    if (tw::ParseJsonText(text, value)) {
        nlohmann::json again;
        Check(tw::ParseJsonText(tw::StyledJsonText(value), again));
    }

    tw::ContractDocument doc;
    if (!tw::LoadContractText(text, doc, device)) {
        Check(doc.points.empty() && doc.languages.empty());
        return 0;
    }
    // Written as a backup, every point with a value comes back with the same value, and a
    // restore takes the file as it stands unless the text's own ids were beyond 16 bits.
    const std::string written = tw::BackupFileText(doc, device);
    tw::ContractDocument reloaded;
    Check(tw::LoadBackupText(written, reloaded, device));
    Check(reloaded.invalidPoints.empty() || !doc.invalidPoints.empty());
    Check(tw::LoadContractText(written, reloaded, device));
    for (const auto& [id, point] : doc.points) {
        auto it = reloaded.points.find(id);
        if (!point.hasValue) {
            Check(it == reloaded.points.end());
            continue;
        }
        Check(it != reloaded.points.end() && it->second.value == point.value &&
              it->second.type == point.type && it->second.name == point.name &&
              it->second.categoryGroups == point.categoryGroups);
    }
    return 0;
}
