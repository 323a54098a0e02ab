/*
 * Writes the controller's firmware, bootloader and database revisions as they were before and
 * after an update, then checks the update's declared firmware and bootloader revisions against
 * what the controller reports afterwards. Only components whose outcome is Sent are compared. Each
 * mismatch is logged at level 2 and makes the result false.
 */
#include "session/update_revisions.h"

#include "base/text_format.h"
#include "base/texts.h"
#include "package/components.h"

namespace tw {

bool SayRevisions(LogOutput& log, const DeviceInfo& before, const DeviceInfo& after,
                  const UpdateRecord* update,
                  const std::map<int, UpdateOperation::Outcome>& outcomes) {
    auto text = [](const std::wstring& revision) {
        return revision.empty() ? std::wstring(Text(TextId::RevisionUnknown)) : revision;
    };
    // The database revision is a number, and zero stands for unknown: 0 shows the RevisionUnknown
    // text, while 42 shows "42".
    auto number = [&](std::uint32_t revision) {
        return revision ? Format(L"%u", revision) : text(L"");
    };
    log.Line(0, Said(TextId::FirmwareRevisionChange, text(before.firmwareVersion),
                     text(after.firmwareVersion)));
    log.Line(0, Said(TextId::BootloaderRevisionChange, text(before.autobootloaderVersion),
                     text(after.autobootloaderVersion)));
    log.Line(0, Said(TextId::DatabaseRevisionChange, number(before.databaseVersion),
                     number(after.databaseVersion)));
    // Without an update record there is nothing declared to compare, so the three lines are all
    // that is said and the result is true.
    if (!update) return true;
    // A revision the update declares must be what the controller reports once its component
    // went in.
    const struct {
        int step;
        const std::wstring& declared;
        const std::wstring& reported;
    } checks[] = {{kStepFirmware, update->firmwareRevision, after.firmwareVersion},
                  {kStepBootloader, update->bootloaderRevision, after.autobootloaderVersion}};
    bool verified = true;
    for (const auto& check : checks) {
        const auto outcome = outcomes.find(check.step);
        // A check is skipped when the update declares no revision, when the component was never
        // requested, when its outcome is anything but Sent (NoRadio or Canceled, say), or when the
        // revisions match. Firmware declared "2.1", sent, and reported as "2.0" logs a mismatch
        // and clears verified.
        if (check.declared.empty() || outcome == outcomes.end() ||
            outcome->second != UpdateOperation::Outcome::Sent || check.reported == check.declared)
            continue;
        log.Line(2, Said(TextId::RevisionMismatch, Text(kComponents[check.step].nameText),
                         text(check.reported), check.declared));
        verified = false;
    }
    return verified;
}

}  // namespace tw
