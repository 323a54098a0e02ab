#include "backup/backup_file.h"

#include <exception>

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

enum : unsigned {
    kTextPointsSaved = 1090,           // "%u point(s) saved"
    kTextTargetIsFolder = 1141,        // the path
    kTextTargetIsDevice = 1142,        // the path
    kTextTargetIsPipe = 1143,          // the path
    kTextFolderReadOnly = 1145,        // the path and its folder
    kTextCannotCreateInFolder = 1146,  // the path, its folder and the system's reason
    kTextCannotWrite = 1147,           // the path and the system's reason
    kTextNotSaved = 1148,              // the path and the system's reason
};

unsigned WrittenPointCount(const ContractDocument& doc) {
    unsigned n = 0;
    for (const auto& [id, p] : doc.points) n += p.hasValue ? 1 : 0;
    return n;
}

std::optional<std::wstring> RefusalOf(const std::wstring& path, const FileTarget& target) {
    switch (target.kind) {
        case FileKind::Folder:
            return Format(Text(kTextTargetIsFolder), path);
        case FileKind::Device:
            return Format(Text(kTextTargetIsDevice), path);
        case FileKind::Pipe:
            return Format(Text(kTextTargetIsPipe), path);
        case FileKind::Unknown:
            return Format(Text(kTextCannotWrite), path, target.problem);
        case FileKind::None:
            if (target.canWriteFolder) return std::nullopt;
            return Format(Text(kTextCannotCreateInFolder), path, target.folder, target.problem);
        case FileKind::Regular:
            if (!target.canWriteFile) return Format(Text(kTextCannotWrite), path, target.problem);
            // Writing in place could leave half a backup behind.
            if (!target.canWriteFolder)
                return Format(Text(kTextFolderReadOnly), path, target.folder);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::wstring> BackupTargetRefusal(const std::wstring& path) {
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
        result.message = Format(Text(kTextNotSaved), path, FromUtf8(e.what()));
        return result;
    }
    // The target may have changed while the controller was read.
    const FileTarget target = ExamineFileTarget(path);
    if (const auto refusal = RefusalOf(path, target)) {
        result.message = *refusal;
        return result;
    }
    if (!ReplaceFileContents(target, text, reason)) {
        result.message = Format(Text(kTextNotSaved), path, reason);
        return result;
    }
    result.saved = true;
    result.pointCount = WrittenPointCount(doc);
    log.Line(0, Format(Text(kTextPointsSaved), result.pointCount));
    return result;
}

}  // namespace tw
