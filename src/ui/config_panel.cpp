#include "ui/config_panel.h"

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"
#include "ui/category_list.h"
#include "ui/controls.h"

namespace tw {

RestoreFileResult LoadRestoreFile(Controls& controls, LogOutput& log, const DeviceInfo& device,
                                  std::uint32_t enteredPassword, const std::wstring& path,
                                  const std::wstring& languageName,
                                  ContractDocument& restoreDocument) {
    RestoreFileResult result =
        LoadRestoreDocument(log, device, enteredPassword, path, restoreDocument);
    if (result.opened) FillCategoryList(controls, restoreDocument, languageName);
    return result;
}

bool CheckConfigPath(const Controls& controls, bool mustExist) {
    std::wstring path = controls.GetText(kIdConfigPath);
    if (path.empty()) return false;
    return !mustExist || CanReadFile(path);
}

void ShowBackupCount(Controls& controls, LogOutput& log, const ContractDocument& contract) {
    if (!contract.points.empty()) {
        log.Line(0, Said(TextId::PointsAvailable, static_cast<unsigned>(contract.points.size())));
    } else {
        log.Line(2, TextId::NoPointsToBackup);
        controls.Enable(kIdConfigStart, false);
    }
}

void UpdateStartButton(Controls& controls, const ContractDocument& contract,
                       const ContractDocument& restoreDocument, const DeviceInfo& device,
                       std::uint32_t enteredPassword) {
    bool saveReady = controls.IsChecked(kIdConfigSave) &&
                     !controls.GetText(kIdConfigPath).empty() && !contract.points.empty();
    bool restoreReady = controls.IsChecked(kIdConfigRestore) &&
                        CanReadFile(controls.GetText(kIdConfigPath)) &&
                        CheckRestoreTests(restoreDocument, device, enteredPassword).Passed();
    controls.Enable(kIdConfigStart, AnyCategorySelected(controls) && (saveReady || restoreReady));
}

}  // namespace tw
