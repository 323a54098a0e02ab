// The firmware package as a face holds it: the open archive, its state, the password
// in force and the updates its catalog offers the connected controller.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log_output.h"
#include "base/settings.h"
#include "package/components.h"
#include "package/profile_file.h"
#include "package/zip_archive.h"
#include "protocol/types.h"

namespace tw {

// The states of a package.
enum : int {
    kPackageLoaded = 0,
    kPackageInvalid = 1,           // shown as "Invalid ZPK"
    kPackageProcessingFailed = 2,  // shown as "Failed processing ZPK"
    kPackageNone = 3,
};

// What OpenPackage found.
enum class OpenResult {
    Loaded,
    PasswordCancelled,
    TempFileFailed,
    ArchiveUnreadable,
    UnencryptedMember,
    PasswordRejected,
    CatalogUnusable,
};

// One selectable update: its label and the files of its components, by update step.
struct UpdateRecord {
    std::wstring label;
    // Package members for the package's components; the sequencer fills in the others.
    std::array<std::wstring, kComponentCount> files;
    std::wstring contractMember;
    // The revisions the controller reports once the update's firmware or bootloader is in,
    // exactly as it reports them; empty: the update declares none.
    std::wstring firmwareRevision;
    std::wstring bootloaderRevision;
    // Offered although the controller's platform could not be checked against it.
    bool platformUnchecked = false;
};

// What the package shows of itself: the path of the package loaded and the updates it offers.
class PackageView {
  public:
    virtual ~PackageView() = default;
    // A package is being read: the updates of the last one go.
    virtual void ClearUpdates() = 0;
    // The updates the package offers the controller; `saved` is the label chosen last time for
    // this package, if any.
    virtual void ShowUpdates(const std::vector<UpdateRecord>& updates,
                             const std::optional<std::wstring>& saved) = 0;
    virtual void ShowPackagePath(const std::wstring& path) = 0;
};

// What the package operations need of the face, built for each call.
struct PackageWindow {
    LogOutput& log;
    PackageView& view;
    Settings& settings;
    const DeviceInfo& device;
    Interpreter interpreter;
    // The face's password question: the password, or nullopt when the technician gave none.
    std::function<std::optional<std::wstring>()> askPassword;
    // Every update of the package is offered, whatever platform it is for: the controller's is
    // not known (its application does not start), and its firmware must still be sendable.
    bool everyUpdate = false;
};

class Package {
  public:
    // One of the package states above.
    int State() const { return state_; }
    // The package chosen; it stays after the archive closes, so an update can open it again.
    const std::wstring& Path() const { return path_; }
    // A package chosen, to be opened later (the stored one when the window starts, the one an
    // option names).
    void Choose(const std::wstring& path) { path_ = path; }
    // The password in force for the open package; never logged.
    const std::wstring& Password() const { return password_; }
    // The updates the package offers the connected controller.
    const std::vector<UpdateRecord>& Updates() const { return updates_; }

    ZipArchive* Archive() const { return archive_.get(); }
    // The catalog the last OpenPackage read, whatever the controller; null for a folder-layout
    // package.
    const ProfileFile* Catalog() const { return catalog_ ? &*catalog_ : nullptr; }
    bool IsOpen() const { return archive_ != nullptr; }
    // Closes the archive (on disconnection and before another package is opened).
    void CloseArchive() { archive_.reset(); }

    // Opens the package at `path` (the face chose it, or it is Path() again); on Loaded the
    // view shows the updates and the path, which becomes Path(). The window saves it
    // as "ZPK" on success and shows a box on a failure.
    OpenResult OpenPackage(const PackageWindow& w, const std::wstring& path);
    // The technician closed the file dialog without a package: none is chosen.
    void NoneChosen() { state_ = kPackageNone; }
    // Catalog layout: finds "tarnwick.ini", parses it and writes the summary.
    OpenResult ExtractCatalog(const PackageWindow& w);

    // Builds the updates from the catalog (the file copied out of the package, or one already
    // read) and shows it through the view; false when the catalog is unusable (its entries
    // missing or too many, logged; the state kPackageInvalid).
    bool ParseCatalog(const PackageWindow& w, const std::wstring& iniPath);
    bool ParseCatalog(const PackageWindow& w, const ProfileFile& catalog);
    // Whether one of the section's Platform_Model_N entries accepts the controller.
    static bool MatchesController(const ProfileFile& catalog, const std::wstring& versionSection,
                                  const DeviceInfo& device);
    // Folder layout: the records from the member names.
    OpenResult BuildFolderCatalog(const PackageWindow& w);
    // Shows the updates with the selection saved for this package.
    void FillUpdateList(const PackageWindow& w);

    // The name of the package's entry in the "Updates" settings key: its file name without
    // folder and extension.
    static std::wstring SelectionSettingName(const std::wstring& packageFile);

  private:
    int state_ = kPackageNone;
    std::wstring path_;
    std::wstring password_;
    std::vector<UpdateRecord> updates_;
    // The package being loaded (Path() only becomes it on success).
    std::wstring loadingPath_;
    std::unique_ptr<ZipArchive> archive_;
    std::optional<ProfileFile> catalog_;
};

}  // namespace tw
