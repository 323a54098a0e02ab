#include "backup/backup_file.h"

#include <exception>

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

unsigned WrittenPointCount(const ContractDocument& doc) {
    unsigned n = 0;
    for (const auto& [id, p] : doc.points) n += p.hasValue ? 1 : 0;
    return n;
}

std::optional<TextRef> RefusalOf(const std::wstring& path, const FileTarget& target) {
    switch (target.kind) {
        case FileKind::Folder:
            return Said(TextId::BackupTargetFolder, path);
        case FileKind::Device:
            return Said(TextId::BackupTargetDevice, path);
        case FileKind::Pipe:
            return Said(TextId::BackupTargetPipe, path);
        case FileKind::Unknown:
            return Said(TextId::BackupCannotWrite, path, target.problem);
        case FileKind::None:
            if (target.canWriteFolder) return std::nullopt;
            return Said(TextId::BackupCannotCreate, path, target.folder, target.problem);
        case FileKind::Regular:
            if (!target.canWriteFile) return Said(TextId::BackupCannotWrite, path, target.problem);
            // Writing in place could leave half a backup behind.
            if (!target.canWriteFolder)
                return Said(TextId::BackupFolderReadOnly, path, target.folder);
            return std::nullopt;
    }
    return std::nullopt;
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
    result.saved = true;
    result.pointCount = WrittenPointCount(doc);
    log.Line(0, Said(TextId::PointsSaved, result.pointCount));
    return result;
}

}  // namespace tw
