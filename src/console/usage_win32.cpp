#include <windows.h>

#include "console/command_line.h"
#include "resource_ids.h"

namespace tw {

// Resource type 1026, id 1: UTF-16 with a byte order mark, which is skipped.
std::wstring UsageText() {
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(TW_RT_USAGE));
    if (!info) return {};
    HGLOBAL data = LoadResource(nullptr, info);
    DWORD size = SizeofResource(nullptr, info);
    const wchar_t* text = data ? static_cast<const wchar_t*>(LockResource(data)) : nullptr;
    if (!text || size < 2) return {};
    std::size_t count = size / sizeof(wchar_t);
    if (text[0] == 0xFEFF) {
        ++text;
        --count;
    }
    return std::wstring(text, count);
}

}  // namespace tw
