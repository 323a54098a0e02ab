/*
 * Shows message boxes and the system's open and save file dialogs. SpecFor maps each FileChoice to
 * a title, filter, path buffer size, default extension and flags. FileDialogTexts copies the title
 * and filter into fixed zero-filled buffers, and MakeOfn fills the OPENFILENAMEW that both dialogs
 * use. AskFileName picks the save dialog for BackupSave and the open dialog for every other
 * choice, and returns the path only when the user confirmed.
 */
#include "ui/dialog_helpers_win32.h"

#include <commdlg.h>

#include <vector>

namespace tw {

namespace {

// Cuts the text so that it and a closing NUL fit in bufferChars characters; with 255, a
// 300-character title keeps 254. bufferChars must be at least 1.
std::wstring FitInBuffer(std::wstring text, std::size_t bufferChars) {
    if (text.size() >= bufferChars) text.resize(bufferChars - 1);
    return text;
}

struct FileDialogSpec {
    TextId titleId;
    TextId filterId;
    const wchar_t* defaultExt;
    DWORD size;
    DWORD flags;
};

// Sizes are in characters; each becomes both the path buffer's length and nMaxFile.
FileDialogSpec SpecFor(FileChoice choice) {
    switch (choice) {
        case FileChoice::Package:
            return {TextId::ZpkFile, TextId::ZpkFilter, nullptr, 32766,
                    OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST};
        case FileChoice::CustomLua:
            return {TextId::CustomLuaFile, TextId::LuaFilter, nullptr, 32767,
                    OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST};
        case FileChoice::StandbyImage:
            return {TextId::CustomStandbyImage, TextId::BitmapFilter, nullptr, 32767,
                    OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST};
        case FileChoice::BackupRestore:
            // Only the backup choices carry a default extension, so a name typed without one gets
            // ".zbk" added by the dialog.
            return {TextId::BackupFile, TextId::BackupFilter, L"zbk", 32767,
                    OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST};
        case FileChoice::BackupSave:
            return {TextId::BackupFile, TextId::BackupFilter, L"zbk", 32767, OFN_PATHMUSTEXIST};
    }
    // Reached only for a value outside the enumerators; every field is then zero.
    return {};
}

// The title and filter buffers of both file dialogs; the zero fill supplies the filter's
// final double NUL.
struct FileDialogTexts {
    // The filter has one slot more than its 255-character cap allows, so at least two zeros always
    // follow it; the title keeps at least one.
    std::vector<wchar_t> title = std::vector<wchar_t>(255, 0);
    std::vector<wchar_t> filter = std::vector<wchar_t>(256, 0);
    // The title is always a table id, while the filter may be an id or a literal filter string.
    FileDialogTexts(TextId titleId, const TextRef& filterText) {
        std::wstring t = FitInBuffer(Text(titleId), 255);
        std::copy(t.begin(), t.end(), title.begin());
        std::wstring f = FitInBuffer(filterText.Resolve(), 255);
        std::copy(f.begin(), f.end(), filter.begin());
    }
};

OPENFILENAMEW MakeOfn(HWND owner, const FileDialogTexts& texts, wchar_t* path,
                      const wchar_t* defaultExt, DWORD size, DWORD flags) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // An owner that is no longer a window is replaced by null, so the dialog still opens.
    ofn.hwndOwner = IsWindow(owner) ? owner : nullptr;
    ofn.lpstrFilter = texts.filter.data();
    ofn.lpstrFile = path;
    ofn.nMaxFile = size;
    ofn.lpstrTitle = texts.title.data();
    ofn.lpstrDefExt = defaultExt;
    ofn.Flags = flags;
    return ofn;
}

}  // namespace

int ShowMessage(HWND owner, const TextRef& caption, const TextRef& text, UINT flags,
                LogOutput* log) {
    std::wstring captionText = FitInBuffer(caption.Resolve(), 1023);
    // A caption given as an id that resolves to nothing is passed as null, so the system caption
    // is shown. A caption given as a string is passed even when it is empty.
    const wchar_t* captionPtr =
        (caption.IsTableText() && captionText.empty()) ? nullptr : captionText.c_str();
    HWND parent = owner && IsWindow(owner) ? owner : nullptr;
    std::wstring body = text.Resolve();
    int result = MessageBoxW(parent, body.c_str(), captionPtr, flags);
    // Logged after the box closes, and only when the text was given as a string.
    if (!text.IsTableText() && log) log->Line(0, body);
    return result;
}

bool AskOpenFileName(HWND owner, TextId titleId, const TextRef& filter, wchar_t* path,
                     const wchar_t* defaultExt, DWORD size, DWORD flags) {
    FileDialogTexts texts(titleId, filter);
    OPENFILENAMEW ofn = MakeOfn(owner, texts, path, defaultExt, size, flags);
    return GetOpenFileNameW(&ofn) != FALSE;
}

std::optional<std::wstring> AskFileName(HWND owner, FileChoice choice) {
    FileDialogSpec dialog = SpecFor(choice);
    // Zero-filled, so the dialog opens with no initial file name and the result is NUL-terminated.
    std::vector<wchar_t> path(dialog.size, 0);
    bool chosen;
    if (choice == FileChoice::BackupSave) {
        // Saving a backup names a file that need not exist yet: the save dialog fits.
        FileDialogTexts texts(dialog.titleId, dialog.filterId);
        OPENFILENAMEW ofn =
            MakeOfn(owner, texts, path.data(), dialog.defaultExt, dialog.size, dialog.flags);
        chosen = GetSaveFileNameW(&ofn) != FALSE;
    } else {
        chosen = AskOpenFileName(owner, dialog.titleId, dialog.filterId, path.data(),
                                 dialog.defaultExt, dialog.size, dialog.flags);
    }
    if (!chosen) return std::nullopt;
    // The path ends at its first NUL; none of the flags asks for multiple selection, so this is
    // the one chosen file.
    return std::wstring(path.data());
}

}  // namespace tw
