/*
 * Saves a backup document to a file and tells why a path cannot take one. BackupTargetRefusal
 * checks the path before the controller is read. SaveBackupFile builds the text, checks the path
 * again, replaces the file's contents and logs how many points went in. Both checks go through
 * RefusalOf with the backup's own texts.
 */
#include "backup/backup_file.h"

#include <exception>

#include "base/file_target.h"
#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

// Counts the points BackupDocumentJson writes: those with a value.
unsigned WrittenPointCount(const ContractDocument& doc) {
    unsigned n = 0;
    for (const auto& [id, p] : doc.points) n += p.hasValue ? 1 : 0;
    return n;
}

constexpr TargetTexts kBackupTexts{TextId::BackupTargetFolder, TextId::BackupTargetDevice,
                                   TextId::BackupTargetPipe, TextId::BackupCannotWrite,
                                   TextId::BackupCannotCreate};

std::optional<TextRef> RefusalOf(const std::wstring& path, const FileTarget& target) {
    // A writable file in a folder that takes no new name is written in place.
    return TargetRefusal(path, target, kBackupTexts);
}

}  // namespace

std::optional<TextRef> BackupTargetRefusal(const std::wstring& path) {
    return RefusalOf(path, ExamineFileTarget(path));
}

SaveResult SaveBackupFile(LogOutput& log, const ContractDocument& doc, const DeviceInfo& device,
                          const std::wstring& path) {
    SaveResult result;
    result.path = path;
    std::string text;
    std::wstring reason;
    try {
        // The text is built before the file is touched, so a throw here leaves the file as it was.
        text = BackupFileText(doc, device);
    } catch (const std::exception& e) {
        result.message = Said(TextId::BackupNotSaved, path, FromUtf8(e.what()));
        return result;
    }
    // The target may have changed while the controller was read.
    const FileTarget target = ExamineFileTarget(path);
    if (const auto refusal = RefusalOf(path, target)) {
        result.message = *refusal;
        return result;
    }
    if (!ReplaceFileContents(target, text, reason)) {
        result.message = Said(TextId::BackupNotSaved, path, reason);
        return result;
    }
    // On every failure path saved stays false and pointCount stays 0.
    result.saved = true;
    result.pointCount = WrittenPointCount(doc);
    log.Line(0, Said(TextId::PointsSaved, result.pointCount));
    return result;
}

}  // namespace tw
