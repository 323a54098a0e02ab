/*
 * Reads a whole file within a size limit, and replaces a file's contents through a temporary file,
 * on Windows. ReadWholeFile tells pipes, devices and folders apart by the open handle and reads at
 * most one byte past the limit. ReplaceFileContents writes and flushes a new file beside the
 * target, then moves it over the target. SystemText turns error codes into the reason texts both
 * give.
 */
#include <windows.h>

#include "backup/backup_io.h"

namespace tw {

namespace {

// Fetches the system's message for an error code, or "error N" when there is none; trailing line
// ends, spaces and full stops are cut off.
std::wstring SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(error);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return text;
}

bool WriteAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        // Chunks of at most 0x100000 bytes keep each count within a DWORD; a call that writes
        // nothing counts as failure, so the loop cannot spin.
        DWORD chunk = data.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::size_t limit, std::string& contents,
                   ReadRefusal& refusal) {
    contents.clear();
    refusal = ReadRefusal{};
    // Backup semantics open a folder too, so that it is refused as one rather than with
    // "Access is denied".
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        refusal.reason = SystemText(GetLastError());
        return false;
    }
    const DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe counts as a FIFO and any other non-disk type as a device; a disk handle is a folder
    // only when its attributes say so.
    if (type == FILE_TYPE_PIPE)
        refusal.kind = FileKind::Fifo;
    else if (type != FILE_TYPE_DISK)
        refusal.kind = FileKind::Device;
    else if (GetFileInformationByHandle(file, &info) &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        refusal.kind = FileKind::Directory;
    LARGE_INTEGER size{};
    // A known size over the limit is refused before reading; when the size cannot be had, the
    // loop's own check still applies.
    refusal.tooLarge = refusal.kind == FileKind::Regular && GetFileSizeEx(file, &size) &&
                       static_cast<unsigned long long>(size.QuadPart) > limit;
    char buf[65536];
    while (refusal.kind == FileKind::Regular && !refusal.tooLarge) {
        // One byte past the limit tells a file that grew beyond it.
        const std::size_t room = limit + 1 - contents.size();
        // With limit 10 and 10 bytes read, room is 1, so an eleventh byte sets tooLarge.
        DWORD n = 0;
        if (!ReadFile(file, buf, static_cast<DWORD>(room < sizeof buf ? room : sizeof buf), &n,
                      nullptr)) {
            refusal.reason = SystemText(GetLastError());
            break;
        }
        if (n == 0) {
            CloseHandle(file);
            return true;
        }
        contents.append(buf, n);
        refusal.tooLarge = contents.size() > limit;
    }
    CloseHandle(file);
    contents.clear();
    return false;
}

bool ReplaceFileContents(const std::wstring& path, std::string_view contents,
                         std::wstring& reason) {
    if (path.empty()) {
        reason = SystemText(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // A name of our own in the same folder, so that the final move stays on one volume.
    static unsigned counter = 0;
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    // Up to 100 names are tried; only a name that already exists moves on to the next, and any
    // other error stops. Process 400's first save of a.json tries a.json.tmp-400-1, and the static
    // counter goes on across later saves.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemText(error);
        return false;
    }
    error = 0;
    if (!WriteAll(file, contents) || !FlushFileBuffers(file)) {
        error = GetLastError();
        // A write that stops without a system error still leaves error nonzero, through
        // ERROR_WRITE_FAULT.
        if (error == 0) error = ERROR_WRITE_FAULT;
    }
    // The file is closed before it is moved or deleted; a close error counts only when nothing
    // failed before it.
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error == 0 && !MoveFileExW(temp.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(temp.c_str());
        reason = SystemText(error);
        return false;
    }
    return true;
}

}  // namespace tw
