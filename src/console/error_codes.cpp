#include "console/error_codes.h"

#include <cwctype>
#include <vector>

#include "base/texts.h"

namespace tw {

namespace {

struct ErrorText {
    unsigned text;  // English id
    const char* code;
};

// Never renumber or rename a code: scripts depend on them.
constexpr ErrorText kErrorTexts[] = {
    {1001, "application-startup-failed"},
    {1006, "decompression-failed"},
    {1007, "open-failed"},
    {1017, "file-seek-failed"},
    {1020, "member-missing"},
    {1021, "temporary-file-failed"},
    {1023, "transfer-canceled"},
    {1024, "transfer-canceled-by-device"},
    {1026, "interpreter-unknown"},
    {1036, "no-update-for-model"},
    {1038, "catalog-missing"},
    {1039, "package-invalid"},
    {1047, "picture-conversion-failed"},
    {1048, "picture-from-list-failed"},
    {1049, "nothing-to-upload"},
    {1050, "picture-file-missing"},
    {1051, "lua-file-missing"},
    {1054, "file-empty"},
    {1055, "file-check-failed"},
    {1056, "picture-format"},
    {1059, "lua-file-extension"},
    {1065, "platform-model-missing"},
    {1066, "package-mismatch"},
    {1068, "firmware-problem"},
    {1069, "package-processing-failed"},
    {1071, "catalog-unreadable"},
    {1072, "package-unencrypted"},
    {1073, "catalog-entry-missing"},
    {1094, "restore-future-version"},
    {1095, "restore-other-model"},
    {1096, "no-points-to-backup"},
    {1098, "restore-password-protected"},
    {1099, "point-write-error"},
    {1100, "point-read-error"},
    {1102, "points-not-restored"},
    {1103, "bootloader-not-responding"},
    {1104, "package-zip64"},
    {1105, "member-unreadable"},
    {1106, "groups-required"},
    {1107, "no-contract"},
    {1108, "contract-unreadable"},
    {1110, "no-category-matches"},
    {1111, "backup-file-holds-no-value"},
    {1112, "categories-hold-no-point"},
    {1114, "mode-not-sent"},
    {1115, "mode-refused"},
    {1116, "controller-silent"},
    {1130, "port-permission-denied"},
    {1133, "in-minibootloader"},
    {1134, "stays-in-autobootloader"},
    {1135, "port-did-not-come-back"},
    {1186, "radio-unknown"},
    {1187, "wrong-bootloader"},
    {1188, "bootloader-not-reached"},
    {1160, "interrupted"},
    {1161, "out-of-memory"},
    {1162, "unexpected-failure"},
    {1141, "backup-target-refused"},
    {1142, "backup-target-refused"},
    {1143, "backup-target-refused"},
    {1145, "backup-target-refused"},
    {1146, "backup-target-refused"},
    {1147, "backup-target-refused"},
    {1148, "backup-save-failed"},
    {1150, "restore-invalid-values"},
    {1155, "restore-file-invalid"},
    {1156, "restore-file-invalid"},
    {1170, "temporary-folder-full"},
    {1171, "member-too-large"},
    {1172, "not-a-file"},
    {1173, "not-a-file"},
    {1174, "not-a-file"},
    {1175, "member-size-mismatch"},
    {1176, "member-misplaced"},
    {1177, "member-truncated"},
    {1178, "package-unencrypted"},
    {1179, "catalog-too-large"},
    // Last: its format (two texts after "ERROR: ") would take others' texts.
    {1109, "file-unreadable"},
};

// Whether `text` is what `format` makes: its literal pieces in order, anything in place of a
// conversion. A format without conversions matches the texts it starts.
bool Matches(const std::wstring& format, const std::wstring& text) {
    std::vector<std::wstring> pieces(1);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            pieces.back() += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            pieces.back() += L'%';
            ++i;
            continue;
        }
        // Flags, width and length up to the conversion letter.
        while (i + 1 < format.size() && !std::iswalpha(format[i + 1])) ++i;
        while (i + 1 < format.size() && (format[i + 1] == L'l' || format[i + 1] == L'h')) ++i;
        ++i;
        pieces.emplace_back();
    }
    if (pieces.size() == 1) return !pieces[0].empty() && text.rfind(pieces[0], 0) == 0;
    if (text.rfind(pieces.front(), 0) != 0) return false;
    std::size_t at = pieces.front().size();
    for (std::size_t p = 1; p + 1 < pieces.size(); ++p) {
        if (pieces[p].empty()) continue;
        at = text.find(pieces[p], at);
        if (at == std::wstring::npos) return false;
        at += pieces[p].size();
    }
    const std::wstring& last = pieces.back();
    return text.size() >= at + last.size() &&
           text.compare(text.size() - last.size(), last.size(), last) == 0;
}

}  // namespace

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
        case PortFailure::None:
        case PortFailure::Other:
            break;
    }
    return kErrorPortNotValid;
}

std::optional<std::string> ErrorCodeOf(const std::wstring& text) {
    if (text.empty()) return std::nullopt;
    for (const ErrorText& e : kErrorTexts)
        if (Matches(Text(e.text), text)) return std::string(e.code);
    return std::nullopt;
}

}  // namespace tw
