/*
 * Opens a firmware package and reads the updates it offers. OpenPackage drops the previous
 * package's view, updates, catalog and archive, opens the zip, asks for a password and tests it by
 * opening the first member. The first member's name then picks the layout: a folder-layout package
 * builds its updates from member names, any other must be encrypted and has its catalog member
 * copied to a temporary file and parsed by ExtractCatalog. Failures close the archive, and Path()
 * changes only when loading succeeds.
 */
#include "package/package.h"

#include "base/temp_files.h"
#include "base/text_format.h"
#include "package/package_files.h"
#include "package/transfer_source.h"

namespace tw {

namespace {

// Compared only with the name of the archive's first member.
constexpr char kFolderLayoutEntry[] = "firmpack.zpk/";
constexpr char kCatalogMember[] = "tarnwick.ini";

// Only `a` is lowered, so `b` must be written in lowercase: "TARNWICK.ini" matches "tarnwick.ini",
// while "tarnwick.ini2" does not, since both names must end at the same index.
bool SameAsciiName(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

}  // namespace

OpenResult Package::OpenPackage(const PackageWindow& w, const std::wstring& path) {
    // Kept apart from path_, which is set only at the end of a successful open.
    loadingPath_ = path;

    // The previous package goes before anything is read, so a failed open leaves no updates,
    // catalog or archive behind.
    w.view.ClearUpdates();
    updates_.clear();
    catalog_.reset();
    CloseArchive();

    ZipOpenError openError = ZipOpenError::None;
    FileKind kind = FileKind::Regular;
    archive_ = OpenZipFile(path, &openError, &kind);
    if (!archive_) {
        // A Zip64 refusal gets its own line, followed by the general message below.
        if (openError == ZipOpenError::Zip64) w.log.Line(2, TextId::Zip64Refused);
        // A folder, pipe or device is reported as such; a regular file that could not be opened as
        // an archive is logged as a decompression failure.
        w.log.Line(2, kind != FileKind::Regular ? NotAFileMessage(path, kind)
                                                : TextRef(TextId::DecompressionFailed));
        state_ = kPackageInvalid;
        return OpenResult::ArchiveUnreadable;
    }

    // Having no password question counts as a cancelled one.
    std::optional<std::wstring> password = w.askPassword ? w.askPassword() : std::nullopt;
    if (!password) {
        CloseArchive();
        password_.clear();
        state_ = kPackageProcessingFailed;
        return OpenResult::PasswordCancelled;
    }
    password_ = *password;

    // Opening the first member checks the password against its encryption header.
    const std::string password8 = LowBytes(password_);
    // A wrong password shows up as a failure to open the first member.
    if (archive_->GoToFirstFile() != kZipOk ||
        archive_->OpenCurrentFile(password8.c_str()) != kZipOk) {
        state_ = kPackageInvalid;
        CloseArchive();
        w.log.Line(2, TextId::DecompressionFailed);
        return OpenResult::PasswordRejected;
    }
    archive_->CloseCurrentFile();

    // Read after closing the member; the first member is still the current one.
    ZipFileInfo first;
    if (archive_->GetCurrentFileInfo(&first) != kZipOk) {
        state_ = kPackageInvalid;
        CloseArchive();
        w.log.Line(2, TextId::DecompressionFailed);
        return OpenResult::ArchiveUnreadable;
    }

    // A folder-layout package takes its updates from member names; on failure BuildFolderCatalog's
    // result is returned unchanged after the archive closes.
    if (SameAsciiName(first.name, kFolderLayoutEntry)) {
        const OpenResult result = BuildFolderCatalog(w);
        if (result != OpenResult::Loaded) {
            CloseArchive();
            return result;
        }
        FillUpdateList(w);
    } else {
        // Opening an unencrypted member tests no password, so the catalog layout requires the
        // first member to be encrypted.
        if (!first.IsEncrypted()) {
            state_ = kPackageInvalid;
            CloseArchive();
            w.log.Line(2, TextId::InvalidZpk);
            return OpenResult::UnencryptedMember;
        }
        const OpenResult result = ExtractCatalog(w);
        if (result != OpenResult::Loaded) {
            CloseArchive();
            // A temporary-file failure keeps its own result and state; every other catalog failure
            // becomes CatalogUnusable.
            if (result == OpenResult::TempFileFailed) {
                state_ = kPackageProcessingFailed;
                return result;
            }
            state_ = kPackageInvalid;
            w.log.Line(2, TextId::InvalidZpk);
            return OpenResult::CatalogUnusable;
        }
    }
    // Only now does the path become Path().
    path_ = path;
    w.view.ShowPackagePath(path_);
    state_ = kPackageLoaded;
    return OpenResult::Loaded;
}

OpenResult Package::ExtractCatalog(const PackageWindow& w) {
    w.view.ClearUpdates();
    w.log.Line(0, TextId::LookingForUpdates);
    // Rewinds so the scan starts at the first member; a missing archive fails the same way.
    if (!archive_ || archive_->GoToFirstFile() != kZipOk) {
        state_ = kPackageInvalid;
        w.log.Line(2, TextId::DecompressionFailed);
        return OpenResult::CatalogUnusable;
    }

    const std::string password8 = LowBytes(password_);
    std::wstring tempName;  // once set, deleted on every way out
    // Returns after the temporary file exists go through fail, so the copy is deleted before the
    // call ends.
    auto fail = [&](OpenResult result) {
        if (!tempName.empty()) RemoveFile(tempName);
        return result;
    };
    bool found = false;
    // kZipEndOfList from GoToNextFile ends the scan; any other step that is not kZipOk counts as a
    // broken archive.
    for (int step = kZipOk; step != kZipEndOfList; step = archive_->GoToNextFile()) {
        ZipFileInfo info;
        if (step != kZipOk || archive_->GetCurrentFileInfo(&info) != kZipOk) {
            state_ = kPackageInvalid;
            w.log.Line(2, TextId::DecompressionFailed);
            return fail(OpenResult::CatalogUnusable);
        }
        // Matched case-insensitively, so "TARNWICK.INI" is found too.
        if (!SameAsciiName(info.name, kCatalogMember)) continue;

        // A later member of the same name replaces the copy, in the same temporary file.
        if (tempName.empty() && (tempName = MakeTempFile(kPackageTempPrefix)).empty()) {
            state_ = kPackageProcessingFailed;
            w.log.Line(2, TextId::TempFileFailed);
            w.log.Line(2, TextId::DecompressionFailed);
            return fail(OpenResult::TempFileFailed);
        }
        switch (CopyMemberToFile(*archive_, password8.c_str(), tempName, kCatalogLimit, w.log)) {
            case MemberCopy::Copied:
                break;
            case MemberCopy::Unreadable:
                // An unreadable catalog logs its own line, then fails like a member that could not
                // be copied.
                w.log.Line(0, TextId::CatalogUnreadable);
                [[fallthrough]];
            case MemberCopy::MemberFailed:
                state_ = kPackageInvalid;
                return fail(OpenResult::CatalogUnusable);
            case MemberCopy::TempFileFailed:
                state_ = kPackageProcessingFailed;
                w.log.Line(2, TextId::DecompressionFailed);
                return fail(OpenResult::TempFileFailed);
            // Unlike TempFileFailed, no decompression line is logged here.
            case MemberCopy::TempWriteFailed:
                state_ = kPackageProcessingFailed;
                return fail(OpenResult::TempFileFailed);
        }
        found = true;
    }

    if (!found) {
        state_ = kPackageInvalid;
        w.log.Line(0, TextId::CatalogNotFound);
        return fail(OpenResult::CatalogUnusable);
    }

    const bool parsed = ParseCatalog(w, tempName);
    // With no known interpreter, a failed parse is not treated as an error: NotConnected is
    // written and the package still loads.
    if (w.interpreter == Interpreter::Undetermined) {
        w.log.Write(0, TextId::NotConnected);
    } else if (!parsed) {
        state_ = kPackageInvalid;
        return fail(OpenResult::CatalogUnusable);
    } else if (updates_.empty()) {
        w.log.Write(1, TextId::NoUpdatesForModel);
    } else {
        // With 3 updates the summary reads "3 " followed by the UpdatesAvailable text.
        w.log.Write(0, Format(L"%u %s", updates_.size(), Text(TextId::UpdatesAvailable)));
    }
    w.log.Write(0, L"\r\n");

    // Called only to delete the temporary copy; its result is discarded.
    fail(OpenResult::Loaded);
    state_ = kPackageLoaded;
    return OpenResult::Loaded;
}

}  // namespace tw
