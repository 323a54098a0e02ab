/*
 * Implements the Windows side of the base file layer: path forms and keys, file kinds and
 * identities, bounded whole-file reads, file replacement, record appends and a lock file.
 * ExamineFileTarget is meant to run first; the FileTarget it returns (kind, possibly rewritten
 * path and folder, whether the file and the folder can be written, hard-link count) is what
 * ReplaceFileContents uses to choose between writing in place and writing a temporary file that is
 * then moved over the name. AppendRecord and FileLock coordinate processes through byte-range
 * locks on the file itself. Every system failure is reported as text from SystemText, and the
 * flag-returning writers leave that text in a caller's reason string.
 */
#include "base/files_win32.h"

#include <io.h>
#include <windows.h>

#include <vector>

#include "base/files.h"
#include "base/temp_files.h"
#include "base/texts.h"

namespace tw {

namespace {

// The attributes a replaced file hands on to its successor.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Turns a Win32 error code into its system message, or "error N" when the system has none.
// Trailing CR, LF, spaces and dots are trimmed so the text reads inside a sentence: "Access is
// denied.\r\n" becomes "Access is denied".
std::wstring SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // n counts the characters without the terminator; the buffer was allocated by FormatMessageW
    // and must go back through LocalFree.
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(error);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return text;
}

// The path a handle was opened on, every link and junction resolved, in the usual drive form.
std::wstring FinalPath(HANDLE file, const std::wstring& fallback) {
    // GetFinalPathNameByHandleW returns the length without the terminator when it fits, and the
    // needed size with the terminator when it does not, so n < size means success.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return fallback;
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            // The long-path prefixes are stripped: "\\?\UNC\server\share\a" becomes
            // "\\server\share\a", and "\\?\C:\a" becomes "C:\a".
            if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
            if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
            return path;
        }
        // Room for n characters plus the terminator, then the call is repeated; the path may
        // change between calls, hence the loop.
        buffer.resize(n + 1);
    }
}

// Whether a new file can be made in the folder: a file that vanishes when closed is made there.
bool CanCreateIn(const std::wstring& folder, std::wstring& problem) {
    // The process id in the name keeps two processes from probing with the same file, since
    // CREATE_NEW fails on an existing name.
    const std::wstring probe = folder +
                               (folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\") +
                               L".tarnwick-probe-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = SystemText(GetLastError());
        return false;
    }
    // Closing deletes the probe because of FILE_FLAG_DELETE_ON_CLOSE. On success `problem` is left
    // as it was.
    CloseHandle(file);
    return true;
}

}  // namespace

// Writes in chunks of at most 1 MiB so each length fits a DWORD, and resumes after partial writes:
// 2.5 MiB goes as 1, 1, then 0.5 MiB. A write that reports zero bytes stops the loop; GetLastError
// may then be 0, which callers map to ERROR_WRITE_FAULT.
bool WriteAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        DWORD chunk = data.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

// Examples: "C:\a\b.txt" gives "C:\a", "C:\b.txt" gives "C:\", "\b" gives "\", "C:b" gives "C:",
// "b.txt" gives ".".
std::wstring FolderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        // "C:name" is relative to drive C's current folder.
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L".";
    }
    // The root keeps its separator: "C:\", "\".
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// Examples: ("C:\a", "b") gives "C:\a\b"; ("C:\", "b") gives "C:\b"; ("", "b") gives "b".
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    // "C:" is drive C's current folder: "C:name" is a file in it.
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/' ||
        (folder.size() == 2 && folder[1] == L':'))
        return folder + name;
    return folder + L"\\" + name;
}

// A missing or unreachable path is None. GetFileAttributesW reports a link's own attributes, so a
// link to a folder counts by its own directory flag.
FileKind KindOfFile(const std::wstring& path) {
    if (path.empty()) return FileKind::None;
    // A device name (COM1, NUL, \\.\pipe\x) has no attributes of a file on disk.
    if (path.rfind(L"\\\\.\\", 0) == 0) return FileKind::Device;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::None;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Device;
    return FileKind::Regular;
}

bool CanReadFile(const std::wstring& path) {
    // _waccess mode 4 asks for read permission; folders and devices are excluded before it is
    // asked.
    return KindOfFile(path) == FileKind::Regular && _waccess(path.c_str(), 4) == 0;
}

namespace {

// What the path leads to, every link followed, opened for its attributes only (a folder too).
HANDLE OpenForAttributes(const std::wstring& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened; sharing everything keeps the
    // probe from blocking other openers of the file.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Errors that mean nothing is at the path, as opposed to something being there but unreachable.
bool NothingThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

}  // namespace

// Empty text means the path is usable or simply absent; otherwise the reason, such as access
// denied or a loop of links, comes from the failed open.
std::wstring PathProblem(const std::wstring& path) {
    // A device name has no file to open, yet is there.
    if (path.empty() || KindOfFile(path) == FileKind::Device) return {};
    // The attributes of a link are its own: only an open follows it (a loop of links).
    HANDLE file = OpenForAttributes(path);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return {};
    }
    const DWORD error = GetLastError();
    return NothingThere(error) ? std::wstring() : SystemText(error);
}

// Two paths naming the same file, through hard links or links, give equal identities: volume
// serial number plus the 64-bit file index built from its high and low halves.
std::optional<FileIdentity> IdentityOfFile(const std::wstring& path) {
    if (path.empty()) return std::nullopt;
    HANDLE file = OpenForAttributes(path);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != FALSE;
    CloseHandle(file);
    if (!known) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// GetFullPathNameW works on the text alone, so links are not resolved here; uppercasing makes
// "c:\A" and "C:\a" one key.
std::wstring PathKey(const std::wstring& path) {
    std::wstring key = ResolvedPath(path);
    // Names that differ in case only are one name.
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

// GetModuleFileNameW returns the buffer size when it truncates, so n equal to the size means
// doubling and retrying; 0 means failure and gives empty text.
std::wstring ProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ResolvedPath(const std::wstring& path) {
    if (path.empty()) return path;
    // Asked with no buffer, the call returns the size including the terminator; filled, it returns
    // the length without it.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
    // A length at or past the size means the result grew between the calls (for example the
    // current folder changed); the input is then returned unchanged.
    if (length == 0 || length >= size) return path;
    return std::wstring(buffer.data(), length);
}

bool RemoveFileNow(const std::wstring& wide, const std::string&) {
    return DeleteFileW(wide.c_str()) != FALSE;
}

// Reads at most `limit` bytes. Pipes, devices and folders are marked in refusal.kind, and an
// oversized file in refusal.tooLarge; on any refusal or error `contents` ends empty and false is
// returned.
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
    if (type == FILE_TYPE_PIPE)
        refusal.kind = FileKind::Pipe;
    else if (type != FILE_TYPE_DISK)
        refusal.kind = FileKind::Device;
    else if (GetFileInformationByHandle(file, &info) &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        refusal.kind = FileKind::Folder;
    LARGE_INTEGER size{};
    // A size already over the limit refuses the file before anything is read.
    refusal.tooLarge = refusal.kind == FileKind::Regular && GetFileSizeEx(file, &size) &&
                       static_cast<unsigned long long>(size.QuadPart) > limit;
    char buf[65536];
    while (refusal.kind == FileKind::Regular && !refusal.tooLarge) {
        // One byte past the limit tells a file that grew beyond it.
        const std::size_t room = limit + 1 - contents.size();
        DWORD n = 0;
        if (!ReadFile(file, buf, static_cast<DWORD>(room < sizeof buf ? room : sizeof buf), &n,
                      nullptr)) {
            refusal.reason = SystemText(GetLastError());
            break;
        }
        // A read of zero bytes is the end of the file: everything read so far is the result.
        if (n == 0) {
            CloseHandle(file);
            return true;
        }
        contents.append(buf, n);
        refusal.tooLarge = contents.size() > limit;
    }
    CloseHandle(file);
    // Cleared so that a caller never sees part of a refused file.
    contents.clear();
    return false;
}

// Describes what writing `path` would meet. Kind None with canWriteFolder set means the file can
// be created; a Regular file gets its link count and whether a replacement can be made in its
// folder. An open error other than not found leaves only `problem` set.
FileTarget ExamineFileTarget(const std::wstring& path) {
    FileTarget target;
    target.path = path;
    target.folder = path.empty() ? std::wstring(L".") : FolderOf(path);
    if (path.empty()) {
        target.problem = SystemText(ERROR_PATH_NOT_FOUND);
        return target;
    }
    // Opened for its attributes only: a device or pipe tells its type, a folder opens too.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Any error other than "file not found" or "path not found", such as access denied, is
        // reported as it stands.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            target.problem = SystemText(error);
            return target;
        }
        target.kind = FileKind::None;
        // Without its folder the file cannot be made.
        if (error == ERROR_PATH_NOT_FOUND)
            target.problem = SystemText(error);
        else
            target.canWriteFolder = CanCreateIn(target.folder, target.problem);
        return target;
    }
    const DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_CHAR) {
        target.kind = FileKind::Device;
    } else if (type == FILE_TYPE_PIPE) {
        target.kind = FileKind::Pipe;
    } else if (!GetFileInformationByHandle(file, &info)) {
        target.problem = SystemText(GetLastError());
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        target.kind = FileKind::Folder;
    } else {
        target.kind = FileKind::Regular;
        // A link is followed: the real file is replaced, the link stays.
        const DWORD own = GetFileAttributesW(path.c_str());
        if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
            target.path = FinalPath(file, path);
            target.folder = FolderOf(target.path);
        }
    }
    CloseHandle(file);
    if (target.kind != FileKind::Regular) return target;
    // A read-only file would refuse the write, so it is reported as access denied and canWriteFile
    // stays false.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        target.problem = SystemText(ERROR_ACCESS_DENIED);
        return target;
    }
    target.canWriteFile = true;
    target.links = info.nNumberOfLinks;
    // A folder where new files can be made allows the temporary-file route in ReplaceFileContents.
    target.canWriteFolder = CanCreateIn(target.folder, target.problem);
    return target;
}

namespace {

// Truncates and rewrites the existing file, keeping its identity, hard links and attributes.
// TRUNCATE_EXISTING fails when the file is missing. The first error wins; a close error counts
// only when nothing failed before it.
bool WriteInPlace(const std::wstring& path, std::string_view contents, std::wstring& reason) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemText(GetLastError());
        return false;
    }
    DWORD error = 0;
    if (!WriteAll(file, contents) || !FlushFileBuffers(file)) {
        error = GetLastError();
        if (error == 0) error = ERROR_WRITE_FAULT;
    }
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error != 0) reason = SystemText(error);
    return error == 0;
}

}  // namespace

// Takes a target from ExamineFileTarget. A regular file whose folder cannot take new files, or
// which has more than one hard link, is written in place, since moving a new file over one name
// would separate it from the others. Otherwise the contents go to a new file beside it that is
// then moved over the name.
bool ReplaceFileContents(const FileTarget& target, std::string_view contents,
                         std::wstring& reason) {
    if (target.kind != FileKind::Regular && target.kind != FileKind::None) {
        reason = SystemText(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring& path = target.path;
    if (target.kind == FileKind::Regular && (!target.canWriteFolder || target.links > 1))
        return WriteInPlace(path, contents, reason);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    // Archive, hidden, system and not-indexed flags carry over, so a hidden file stays hidden;
    // read-only is not among them.
    if (target.kind == FileKind::Regular) {
        const DWORD old = GetFileAttributesW(path.c_str());
        if (old != INVALID_FILE_ATTRIBUTES && (old & kKeptAttributes))
            attributes = old & kKeptAttributes;
    }
    // A name of our own in the same folder, so that the final move stays on one volume and two
    // processes never write the same temporary file.
    static unsigned counter = 0;
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    // Names look like "C:\a\b.txt.tmp-1234-1". An existing name moves on to the next counter, up
    // to 100 tries; any other error ends the search.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        file =
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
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
        if (error == 0) error = ERROR_WRITE_FAULT;
    }
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    // The move happens only after the data is flushed and the handle closed;
    // MOVEFILE_WRITE_THROUGH returns only once the move itself reaches the disk.
    if (error == 0 && !MoveFileExW(temp.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        // On any failure the temporary file is removed so no stray copy is left beside the target.
        DeleteFileW(temp.c_str());
        reason = SystemText(error);
        return false;
    }
    return true;
}

// CREATE_NEW fails when the name exists, which is reported as Exists rather than as a failure; a
// new file is left empty and closed.
NewFile CreateNewFile(const std::wstring& path, std::wstring& reason) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return NewFile::Exists;
        reason = SystemText(error);
        return NewFile::Failed;
    }
    CloseHandle(file);
    return NewFile::Created;
}

// Appends `record` in the form RecordAfter gives it from the old size and the file's last byte,
// creating the file if needed. Failure leaves the file at its old length where the cut-back
// succeeds.
bool AppendRecord(const std::wstring& path, std::string_view record, std::wstring& reason) {
    // A folder would only be "access denied".
    if (KindOfFile(path) == FileKind::Folder) {
        reason = Text(FileKindText(FileKind::Folder));
        return false;
    }
    // Written where the end is found under the lock, and cut back there on failure: that takes
    // the right to write anywhere in the file, not only to append.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemText(GetLastError());
        return false;
    }
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        reason = Text(FileKindText(type == FILE_TYPE_PIPE ? FileKind::Pipe : FileKind::Device));
        CloseHandle(file);
        return false;
    }
    // Windows appends no record whole by itself: writers of the file take turns, the whole
    // file locked around each one's write.
    DWORD error = 0;
    OVERLAPPED whole{};
    LARGE_INTEGER size{};
    // Locks the largest range from offset 0, so every writer using this function waits its turn;
    // without LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = GetLastError();
    } else {
        // An empty file, or a last byte that cannot be read, counts as ending in a line end.
        char last = '\n';
        if (!GetFileSizeEx(file, &size)) {
            error = GetLastError();
        } else if (size.QuadPart > 0) {
            OVERLAPPED at{};
            const std::uint64_t offset = static_cast<std::uint64_t>(size.QuadPart) - 1;
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD n = 0;
            if (!ReadFile(file, &last, 1, &n, &at) || n != 1) last = '\n';
        }
        // The position is set explicitly to the old end, rather than taken from wherever the
        // positioned read left it.
        if (error == 0 && (!SetFilePointerEx(file, size, nullptr, FILE_BEGIN) ||
                           !WriteAll(file, RecordAfter(static_cast<std::uint64_t>(size.QuadPart),
                                                       last, record)) ||
                           !FlushFileBuffers(file))) {
            error = GetLastError();
            if (error == 0) error = ERROR_WRITE_FAULT;
            // Whole or not at all: what went in of it is cut off.
            if (SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file))
                FlushFileBuffers(file);
        }
        OVERLAPPED again{};
        // Released before closing so that the next waiting writer can proceed.
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &again);
    }
    CloseHandle(file);
    if (error != 0) reason = SystemText(error);
    return error == 0;
}

// Opens or creates the file and takes an exclusive lock on its first byte, waiting until it is
// granted. On failure the handle is closed and handle_ is not set. Sharing delete lets the file be
// removed while the lock is held.
FileLock::FileLock(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
    // Closing the handle also releases the lock taken on it.
    if (Held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::wstring MakeTempFile(const std::wstring& prefix) {
    // 32767 characters is the longest path Windows accepts, so a larger result is treated as
    // failure.
    std::vector<wchar_t> folder(32767);
    const DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (n == 0 || n >= folder.size()) return {};
    wchar_t name[MAX_PATH + 1] = {};
    // With 0 as the unique number, GetTempFileNameW picks a free name and creates the empty file;
    // it uses at most the first three characters of the prefix.
    if (GetTempFileNameW(folder.data(), prefix.c_str(), 0, name) == 0) return {};
    // The created name is handed to KeepTempFile before it is returned.
    KeepTempFile(name);
    return name;
}

}  // namespace tw
