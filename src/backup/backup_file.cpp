#include "backup/backup_file.h"

#include <exception>

#include "backup/backup_io.h"
#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {
constexpr unsigned kTextPointsSaved = 1090;  // "%u point(s) saved"
}  // namespace

namespace {

unsigned WrittenPointCount(const ContractDocument& doc) {
    unsigned n = 0;
    for (const auto& [id, p] : doc.points) n += p.hasValue ? 1 : 0;
    return n;
}

}  // namespace

std::wstring SaveResult::Message() const {
    return path + L": " + reason;
}

SaveResult SaveBackupFile(LogOutput& log, const ContractDocument& doc, const DeviceInfo& device,
                          const std::wstring& path) {
    SaveResult result;
    result.path = path;
    std::string text;
    try {
        text = BackupFileText(doc, device);
    } catch (const std::exception& e) {
        result.reason = FromUtf8(e.what());
        return result;
    }
    if (!ReplaceFileContents(path, text, result.reason)) return result;
    result.saved = true;
    result.pointCount = WrittenPointCount(doc);
    log.Line(0, Format(Text(kTextPointsSaved), result.pointCount));
    return result;
}

}  // namespace tw
