#include "backup/restore_file.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {
// Enough of a file's text to recognise it; control characters would act on the console.
std::wstring Shown(const std::string& text) {
    constexpr std::size_t kShownLimit = 40;
    std::wstring out = FromUtf8(text);
    if (out.size() > kShownLimit) out = out.substr(0, kShownLimit) + L"...";
    for (wchar_t& c : out)
        if (c < 0x20 || c == 0x7F) c = L'?';
    return out;
}

// What the path is, when it is no file to read.
std::wstring NotRegularText(FileKind kind) {
    return Format(Text(TextId::NotARegularFileReason), Text(FileKindText(kind)));
}

std::wstring RefusalText(const ReadRefusal& refusal) {
    if (refusal.kind != FileKind::Regular) return NotRegularText(refusal.kind);
    if (refusal.tooLarge)
        return Format(Text(TextId::BackupTooLarge), static_cast<unsigned>(kRestoreFileLimit >> 20));
    return refusal.reason;
}

// Why a value cannot be written, for the list of such points; nothing for a point refused on a
// line of its own.
std::optional<std::wstring> ValueFaultText(const InvalidPoint& p) {
    switch (p.fault) {
        case PointFault::IdNot16Bit:
            return Text(TextId::Not16BitPointId);
        case PointFault::NotANumber:
            return Text(TextId::NotANumber);
        case PointFault::OutOfRange:
            return Format(Text(TextId::OutOfRangeFor), PointTypeName(p.type));
        case PointFault::UnknownType:
        case PointFault::RepeatedId:
        case PointFault::ValueNotText:
            break;
    }
    return std::nullopt;
}

// A point the file should not hold at all, said on one line naming the file and the point.
TextRef PointRefusal(const std::wstring& path, const InvalidPoint& p) {
    const std::wstring id = Shown(p.id), name = Shown(ToUtf8(p.name));
    switch (p.fault) {
        case PointFault::UnknownType:
            return Said(TextId::RestoreUnknownType, path, id, name, Shown(p.typeName));
        case PointFault::RepeatedId:
            return Said(TextId::RestoreRepeatedPoint, path, id, name);
        default:
            return Said(TextId::RestoreValueNotText, path, id, name, Shown(p.value));
    }
}

void LogInvalidPoints(LogOutput& log, const std::wstring& path,
                      const std::vector<InvalidPoint>& points) {
    std::vector<std::pair<const InvalidPoint*, std::wstring>> values;
    for (const InvalidPoint& p : points) {
        if (auto why = ValueFaultText(p))
            values.emplace_back(&p, std::move(*why));
        else
            log.Line(2, PointRefusal(path, p));
    }
    if (values.empty()) return;
    log.Line(2, Said(TextId::RestoreInvalidValues, path, static_cast<unsigned>(values.size())));
    for (const auto& [p, why] : values)
        log.Line(2, Said(TextId::InvalidValue, Shown(p->id), Shown(ToUtf8(p->name)),
                         Shown(p->value), why));
}

}  // namespace

RestoreTests CheckRestoreTests(const ContractDocument& restoreDocument, const DeviceInfo& device,
                               std::uint32_t enteredPassword) {
    RestoreTests t;
    t.sameModel = restoreDocument.model == device.model;
    t.notNewer = restoreDocument.databaseRevision <= device.databaseVersion;
    t.passwordAccepted = device.password == 0 || enteredPassword == device.password;
    t.valuesValid = restoreDocument.invalidPoints.empty();
    return t;
}

RestoreFileResult LoadRestoreDocument(LogOutput& log, const DeviceInfo& device,
                                      std::uint32_t enteredPassword, const std::wstring& path,
                                      ContractDocument& restoreDocument) {
    RestoreFileResult result;
    std::string text;
    ReadRefusal refusal;
    if (!ReadWholeFile(path, kRestoreFileLimit, text, refusal)) {
        result.reason = RefusalText(refusal);
        return result;
    }
    result.opened = true;
    DocumentError error;
    result.parsed = LoadBackupText(text, restoreDocument, device, &error);
    if (!result.parsed) {
        // Nothing of a text that is no backup is kept: its categories would fill the lists.
        ResetContractDocument(restoreDocument);
        result.tests = CheckRestoreTests(restoreDocument, device, enteredPassword);
        if (error.trailingText)
            log.Line(2, Said(TextId::BackupTrailingText, path, error.line, error.column));
        else if (error.syntax)
            log.Line(2, Said(TextId::BackupSyntaxError, path, error.line, error.column) +
                            (error.detail.empty() ? L"" : L" (" + FromUtf8(error.detail) + L")"));
        else
            log.Line(2, Said(TextId::BackupHoldsNoPoints, path));
        return result;
    }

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
    if (!result.tests.sameModel) log.Line(2, TextId::RestoreOtherModel);
    if (!result.tests.notNewer) log.Line(2, TextId::RestoreFromFuture);
    if (!result.tests.passwordAccepted) log.Line(2, TextId::RestorePasswordProtected);
    LogInvalidPoints(log, path, restoreDocument.invalidPoints);
    return result;
}

}  // namespace tw
