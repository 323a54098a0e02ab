/*
 * Maps the failures a run reports to the stable codes of the event stream. A table keyed by the
 * text that says a failure serves ErrorCodeOf, and a switch serves ports that could not be opened,
 * so PortErrorCode needs no table. Several texts share one code, so a script sees one kind of
 * failure however the console words it. A code may also be reached both ways, as "port-not-found"
 * for a missing port and for an identity that matches no port.
 */
#include "console/error_codes.h"

namespace tw {

namespace {

// One row of the table: a text that says an error, and the code the stream gives it; rows point at
// string literals, so the table lives for the whole program.
struct ErrorText {
    // The first row holding a given text wins in ErrorCodeOf, so a text listed twice would only
    // ever get its first code.
    TextId text;
    // Codes need not be unique: the five backup-target texts all give "backup-target-refused", and
    // the folder, pipe and device texts all give "not-a-file".
    const char* code;
};

// Never renumber or rename a code: scripts depend on them.
constexpr ErrorText kErrorTexts[] = {
    {TextId::StartupFailed, "application-startup-failed"},
    {TextId::DecompressionFailed, "decompression-failed"},
    {TextId::UnableToOpen, "open-failed"},
    {TextId::FileUnableToOpen, "open-failed"},
    {TextId::FileSeekFailed, "file-seek-failed"},
    {TextId::FileNotInArchive, "member-missing"},
    {TextId::TempFileFailed, "temporary-file-failed"},
    {TextId::TransferCanceled, "transfer-canceled"},
    {TextId::TransferCanceledByDevice, "transfer-canceled-by-device"},
    {TextId::InterpreterUnknown, "interpreter-unknown"},
    {TextId::NoUpdatesForModel, "no-update-for-model"},
    {TextId::CatalogNotFound, "catalog-missing"},
    {TextId::InvalidZpk, "package-invalid"},
    {TextId::BmpConversionFailed, "picture-conversion-failed"},
    {TextId::StandbyFromListFailed, "picture-from-list-failed"},
    {TextId::NothingToUpload, "nothing-to-upload"},
    {TextId::StandbyFileMissing, "picture-file-missing"},
    {TextId::LuaFileMissing, "lua-file-missing"},
    {TextId::EmptyFile, "file-empty"},
    {TextId::FileCheckFailed, "file-check-failed"},
    {TextId::StandbyFormat, "picture-format"},
    {TextId::NotALuaFile, "lua-file-extension"},
    {TextId::PlatformModelMissing, "platform-model-missing"},
    {TextId::PackageMismatch, "package-mismatch"},
    {TextId::FirmwareProblem, "firmware-problem"},
    {TextId::PackageProcessingFailed, "package-processing-failed"},
    {TextId::CatalogUnreadable, "catalog-unreadable"},
    {TextId::UnencryptedPackage, "package-unencrypted"},
    {TextId::CatalogEntryMissing, "catalog-entry-missing"},
    {TextId::RestoreFromFuture, "restore-future-version"},
    {TextId::RestoreOtherModel, "restore-other-model"},
    {TextId::NoPointsToBackup, "no-points-to-backup"},
    {TextId::RestorePasswordProtected, "restore-password-protected"},
    {TextId::PointWriteError, "point-write-error"},
    {TextId::PointReadError, "point-read-error"},
    {TextId::PointsNotRestored, "points-not-restored"},
    {TextId::BootloaderNotResponding, "bootloader-not-responding"},
    {TextId::Zip64Refused, "package-zip64"},
    {TextId::MemberUnreadable, "member-unreadable"},
    {TextId::GroupsRequired, "groups-required"},
    {TextId::NoContract, "no-contract"},
    {TextId::ContractUnreadable, "contract-unreadable"},
    {TextId::NoCategoryMatches, "no-category-matches"},
    {TextId::BackupHoldsNoValue, "backup-file-holds-no-value"},
    {TextId::CategoriesHoldNoPoint, "categories-hold-no-point"},
    {TextId::ModeNotSent, "mode-not-sent"},
    {TextId::ModeRefused, "mode-refused"},
    {TextId::ControllerSilent, "controller-silent"},
    {TextId::IdentityChanged, "identity-changed"},
    {TextId::PortPermissionDenied, "port-permission-denied"},
    {TextId::InMinibootloader, "in-minibootloader"},
    {TextId::StaysInAutobootloader, "stays-in-autobootloader"},
    {TextId::PortDidNotComeBack, "port-did-not-come-back"},
    {TextId::RadioNotReported, "radio-unknown"},
    {TextId::WrongBootloader, "wrong-bootloader"},
    {TextId::BootloaderNotReached, "bootloader-not-reached"},
    {TextId::Interrupted, "interrupted"},
    {TextId::OutOfMemory, "out-of-memory"},
    {TextId::UnexpectedFailure, "unexpected-failure"},
    {TextId::BackupTargetFolder, "backup-target-refused"},
    {TextId::BackupTargetDevice, "backup-target-refused"},
    {TextId::BackupTargetPipe, "backup-target-refused"},
    {TextId::BackupCannotCreate, "backup-target-refused"},
    {TextId::BackupCannotWrite, "backup-target-refused"},
    {TextId::BackupNotSaved, "backup-save-failed"},
    {TextId::RestoreInvalidValues, "restore-invalid-values"},
    {TextId::BackupSyntaxError, "restore-file-invalid"},
    {TextId::BackupHoldsNoPoints, "restore-file-invalid"},
    {TextId::TempFolderFull, "temporary-folder-full"},
    {TextId::MemberTooLarge, "member-too-large"},
    {TextId::IsAFolder, "not-a-file"},
    {TextId::IsAPipe, "not-a-file"},
    {TextId::IsADevice, "not-a-file"},
    {TextId::MemberSizeMismatch, "member-size-mismatch"},
    {TextId::MemberMisplaced, "member-misplaced"},
    {TextId::MemberTruncated, "member-truncated"},
    {TextId::MemberUnencrypted, "package-unencrypted"},
    {TextId::CatalogTooLarge, "catalog-too-large"},
    {TextId::FileError, "file-unreadable"},
    {TextId::IdentityMatchesNoPort, "port-not-found"},
    {TextId::IdentityMatchesSeveralPorts, "port-ambiguous"},
    {TextId::RevisionMismatch, "revision-mismatch"},
    {TextId::PreviewIncomplete, "preview-incomplete"},
    {TextId::KeepBackupFailed, "keep-backup-failed"},
    {TextId::KeptRestoreFailed, "keep-restore-failed"},
    {TextId::KeptFileNotMade, "keep-file-not-made"},
    {TextId::KeptFileGone, "keep-file-gone"},
    {TextId::RecordTargetFolder, "record-target-refused"},
    {TextId::RecordTargetDevice, "record-target-refused"},
    {TextId::RecordTargetPipe, "record-target-refused"},
    {TextId::RecordCannotCreate, "record-target-refused"},
    {TextId::RecordCannotWrite, "record-target-refused"},
    {TextId::RecordNotWritten, "record-not-written"},
    {TextId::RestoreUnknownType, "restore-unknown-type"},
    {TextId::RestoreRepeatedPoint, "restore-repeated-point"},
    {TextId::RestoreValueNotText, "restore-value-not-text"},
    {TextId::BackupTrailingText, "restore-file-invalid"},
    {TextId::RestoreIncomplete, "restore-incomplete"},
    {TextId::RecordTargetIsInput, "record-target-refused"},
    {TextId::RecordTargetInKeepFolder, "record-target-refused"},
    {TextId::RecordTargetIsProgram, "record-target-refused"},
};

}  // namespace

// Chooses the code by the reason the port failed to open, independently of the table, so these
// codes do not depend on which text the console used.
const char* PortErrorCode(PortFailure failure) {
    switch (failure) {
        case PortFailure::NotFound:
            return "port-not-found";
        case PortFailure::PermissionDenied:
            return "port-permission-denied";
        case PortFailure::Busy:
            return "port-busy";
        case PortFailure::NotATerminal:
            return "port-not-a-terminal";
        // No failure and an unnamed failure both leave the switch and get the generic code, as
        // does any value the switch does not list, since it has no default.
        case PortFailure::None:
        case PortFailure::Other:
            break;
    }
    // The same constant callers use when they say a port is not valid outside this switch.
    return kErrorPortNotValid;
}

// A linear scan that compares text ids and copies the matching literal into a new string. Example:
// TextId::IsAPipe gives "not-a-file", while TextId::LookingForUpdates, which is no error, gives
// nullopt.
std::optional<std::string> ErrorCodeOf(TextId id) {
    for (const ErrorText& e : kErrorTexts)
        if (e.text == id) return std::string(e.code);
    // No row holds this text: it is not an error the stream reports, and ErrorTap emits nothing
    // for it.
    return std::nullopt;
}

}  // namespace tw
