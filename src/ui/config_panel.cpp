#include "ui/config_panel.h"

#include "backup/backup_io.h"
#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"
#include "ui/category_list.h"
#include "ui/controls.h"

namespace tw {

RestoreTests CheckRestoreTests(const ContractDocument& restoreDocument, const DeviceInfo& device,
                               std::uint32_t enteredPassword) {
    RestoreTests t;
    t.sameModel = restoreDocument.model == device.model;
    t.notNewer = restoreDocument.databaseRevision <= device.databaseVersion;
    t.passwordAccepted = device.password == 0 || enteredPassword == device.password;
    return t;
}

RestoreFileResult LoadRestoreFile(Controls& controls, LogOutput& log, const DeviceInfo& device,
                                  std::uint32_t enteredPassword, const std::wstring& path,
                                  const std::wstring& languageName,
                                  ContractDocument& restoreDocument) {
    RestoreFileResult result;
    std::string text;
    if (!ReadWholeFile(path, text, result.reason)) return result;
    result.opened = true;
    // A text that does not parse leaves the document empty; its model 0 then fails the model test.
    result.parsed = LoadContractText(text, restoreDocument, device);

    // A point the file holds no value for is never written (it would be written as 0).
    for (auto it = restoreDocument.points.begin(); it != restoreDocument.points.end();) {
        if (it->second.hasValue) {
            ++it;
            continue;
        }
        restoreDocument.pointsWithoutValue.push_back(it->second);
        it = restoreDocument.points.erase(it);
    }

    result.tests = CheckRestoreTests(restoreDocument, device, enteredPassword);
    if (!result.tests.sameModel) log.Line(2, kTextDifferentModel);
    if (!result.tests.notNewer) log.Line(2, kTextFutureVersion);
    if (!result.tests.passwordAccepted) log.Line(2, kTextPasswordProtected);
    FillCategoryList(controls, restoreDocument, languageName);
    return result;
}

bool CheckConfigPath(const Controls& controls, bool mustExist) {
    std::wstring path = controls.GetText(kIdConfigPath);
    if (path.empty()) return false;
    return !mustExist || CanReadFile(path);
}

void ShowBackupCount(Controls& controls, LogOutput& log, const ContractDocument& contract) {
    if (!contract.points.empty()) {
        log.Line(0,
                 Format(Text(kTextPointsAvailable), static_cast<unsigned>(contract.points.size())));
    } else {
        log.Line(2, kTextNoPointsToBackup);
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
