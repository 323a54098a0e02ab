#include <windows.h>

#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

DWORD textStream = STD_OUTPUT_HANDLE;

void WriteBytes(HANDLE h, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

// Windows never hands a missing standard handle's number to another file.
void KeepStandardStreams() {}

// A real console takes wide text directly; a file or pipe gets UTF-8 bytes exactly as the
// program made them (no CR LF translation), so scripts see the same bytes as on Linux.
void ConsoleWrite(const std::wstring& text) {
    HANDLE h = GetStdHandle(textStream);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    if (GetFileType(h) == FILE_TYPE_CHAR) {
        DWORD written = 0;
        if (WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
            return;
    }
    WriteBytes(h, ToUtf8(text));
}

void ConsoleTextToStandardError() {
    textStream = STD_ERROR_HANDLE;
}

bool ConsoleIsTerminal() {
    HANDLE h = GetStdHandle(textStream);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

void StandardOutputWrite(const std::string& bytes) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) WriteBytes(h, bytes);
}

}  // namespace tw
