#include <windows.h>

#include "base/texts.h"

namespace tw {

// The executable's string tables. A zero buffer size gives a pointer into the resource and
// the full length, so the file filters keep their embedded NUL characters.
std::wstring LoadText(unsigned id) {
    if (id > 0xFFFF) return {};
    const wchar_t* text = nullptr;
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return std::wstring(text, static_cast<std::size_t>(length));
}

}  // namespace tw
