#include "backup/restore_file.h"

#include "base/files.h"
#include "base/log_output.h"

namespace tw {

namespace {
enum : unsigned {
    kTextFutureVersion = 1094,   // "Restoring database from future version not permitted"
    kTextDifferentModel = 1095,  // "Restoring database from different model not permitted"
};
}  // namespace

RestoreTests CheckRestoreTests(const ContractDocument& restoreDocument, const DeviceInfo& device,
                               std::uint32_t enteredPassword) {
    RestoreTests t;
    t.sameModel = restoreDocument.model == device.model;
    t.notNewer = restoreDocument.databaseRevision <= device.databaseVersion;
    t.passwordAccepted = device.password == 0 || enteredPassword == device.password;
    return t;
}

RestoreFileResult LoadRestoreDocument(LogOutput& log, const DeviceInfo& device,
                                      std::uint32_t enteredPassword, const std::wstring& path,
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
    return result;
}

}  // namespace tw
