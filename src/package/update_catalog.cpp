/*
 * Builds the package's list of offered updates, either from an INI-style catalog or from a walk
 * over the opened archive's folders. Both paths clear `updates_` and pass each candidate through
 * `Offer`, which keeps accepted updates and, when `everyUpdate` is set, also the others, flagged
 * as unchecked. The catalog path then logs and shows the list through `FillUpdateList`,
 * pre-selecting the update stored in the settings under the loading package's bare file name. The
 * folder path fills `updates_` without showing it. An unusable catalog, or an unencrypted archive
 * member, sets `state_` to `kPackageInvalid`.
 */
#include <algorithm>

#include "base/native_file.h"
#include "base/settings_keys.h"
#include "base/text_format.h"
#include "package/package.h"
#include "package/package_updates.h"
#include "package/transfer_source.h"

namespace tw {

namespace {

// Takes an update the controller accepts, or any when every update is offered (marked).
void Offer(const PackageWindow& w, bool accepted, UpdateRecord record,
           std::vector<UpdateRecord>* list) {
    // Drops the record only when the controller rejects it and the window does not ask for every
    // update.
    if (!accepted && !w.everyUpdate) return;
    // True exactly for records kept only because every update is offered.
    record.platformUnchecked = !accepted;
    list->push_back(std::move(record));
}

}  // namespace

bool Package::ParseCatalog(const PackageWindow& w, const std::wstring& iniPath) {
    // Read in one piece at its size: the copy was made no larger than the catalog's limit.
    std::string bytes;
    unsigned long error = 0;
    if (auto file = OpenFileForReading(iniPath, &error)) {
        // A file larger than `kCatalogLimit` is read only up to that limit.
        bytes.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), kCatalogLimit)));
        std::size_t filled = 0, got = 0;
        // Stops on a failed read or a zero-byte read, so a short file cannot loop forever;
        // `filled` then trims the buffer to what actually arrived.
        while (filled < bytes.size() && file->Read(&bytes[filled], bytes.size() - filled, &got) &&
               got > 0)
            filled += got;
        bytes.resize(filled);
    }
    // Parses whatever was read; a file that does not open leaves `bytes` empty.
    catalog_ = ProfileFile::Parse(bytes);
    return ParseCatalog(w, *catalog_);
}

bool Package::ParseCatalog(const PackageWindow& w, const ProfileFile& catalog) {
    updates_.clear();
    bool overLimit = false;
    // No list at all means the catalog is unusable; `overLimit` only chooses which reason is
    // logged.
    std::optional<std::vector<CatalogUpdate>> updates = CatalogUpdates(catalog, &overLimit);
    if (!updates) {
        state_ = kPackageInvalid;
        w.log.Line(2, overLimit ? Said(TextId::CatalogTooLarge, kCatalogReadLimit)
                                : TextRef(TextId::CatalogEntryMissing));
        return false;
    }
    for (CatalogUpdate& update : *updates)
        Offer(w, RulesAccept(update.rules, w.device), std::move(update.record), &updates_);
    // Reached only on success, so a failed parse shows no list.
    FillUpdateList(w);
    return true;
}

bool Package::MatchesController(const ProfileFile& catalog, const std::wstring& versionSection,
                                const DeviceInfo& device) {
    return RulesAccept(ModelRules(catalog, versionSection), device);
}

OpenResult Package::BuildFolderCatalog(const PackageWindow& w) {
    updates_.clear();
    // Without an archive nothing is walked and `state_` is left as it is.
    if (!archive_) return OpenResult::CatalogUnusable;
    std::vector<FolderUpdate> updates;
    switch (FolderUpdates(*archive_, w.log, &updates)) {
        case FolderWalk::Done:
            break;
        case FolderWalk::UnencryptedMember:
            state_ = kPackageInvalid;
            // Unlike `Failed`, this also marks the whole package invalid.
            return OpenResult::UnencryptedMember;
        case FolderWalk::Failed:
            return OpenResult::CatalogUnusable;
    }
    for (FolderUpdate& update : updates)
        Offer(w, update.platform == w.device.platform, std::move(update.record), &updates_);
    return OpenResult::Loaded;
}

std::wstring Package::SelectionSettingName(const std::wstring& packageFile) {
    const std::size_t slash = packageFile.find_last_of(L"/\\");
    // Example: `C:\pkg\fw.v2.pkg` gives `fw.v2.pkg`, then `fw.v2` below; the dot is searched only
    // after the last separator, so dots in folder names are ignored.
    std::wstring name = slash == std::wstring::npos ? packageFile : packageFile.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    // A name without a dot is kept whole.
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}

void Package::FillUpdateList(const PackageWindow& w) {
    if (w.everyUpdate) w.log.Line(0, TextId::EveryUpdateOffered);
    for (const UpdateRecord& record : updates_) w.log.Line(0, Printable(record.label));
    w.view.ShowUpdates(updates_, ReadChosenUpdate(w.settings, SelectionSettingName(loadingPath_)));
}

}  // namespace tw
