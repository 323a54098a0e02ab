/*
 * Reads the program module's own resource section through the Win32 resource calls, so returned
 * pointers need no release.
 */
#include <windows.h>

#include "image/image_platform.h"

namespace tw {

ResourceData FindProgramResource(unsigned type, const std::wstring& name) {
    // A name "#N" is taken by the system as the numeric id N.
    HRSRC info = FindResourceW(nullptr, name.c_str(), MAKEINTRESOURCEW(type));
    if (!info) return {};
    HGLOBAL handle = LoadResource(nullptr, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data) return {};
    // The size comes from the resource's entry, not from the data.
    return {static_cast<const unsigned char*>(data), SizeofResource(nullptr, info)};
}

namespace {
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    // IS_INTRESOURCE picks out numeric ids, which have no string to copy; returning TRUE keeps the
    // enumeration going.
    if (!IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<std::wstring>*>(param)->emplace_back(name);
    return TRUE;
}
}  // namespace

std::vector<std::wstring> ProgramResourceNames(unsigned type) {
    std::vector<std::wstring> names;
    // The vector reaches the callback through its LONG_PTR parameter.
    EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(type), CollectName,
                       reinterpret_cast<LONG_PTR>(&names));
    return names;
}

}  // namespace tw
