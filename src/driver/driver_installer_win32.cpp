/*
 * The Windows side of the driver offer: installers are looked up and copied out of the program's
 * own resources by "#N" names and started as detached processes. The bitness comes from the build
 * or from WOW64. WineVersion asks ntdll for an export only Wine has.
 */
#include "driver/driver_installer_win32.h"

#include "base/text_format.h"
#include "image/image_platform.h"
#include "image/standby_image.h"

namespace tw {

namespace {
// The resource calls take "#N" as the numeric id N, so installer 2 is looked up as "#2".
std::wstring ResourceName(unsigned id) {
    return L"#" + std::to_wstring(id);
}
}  // namespace

// A 64-bit build only runs on 64-bit Windows; a 32-bit build asks about WOW64, and a failed query
// counts as 32-bit.
bool Win32DriverInstallerHost::Is64BitWindows() {
    if constexpr (sizeof(void*) == 8) return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool Win32DriverInstallerHost::HasInstaller(unsigned id) {
    ResourceData data = FindProgramResource(kInstallerResourceType, ResourceName(id));
    return data.data && data.size > 0;
}

std::optional<std::wstring> Win32DriverInstallerHost::ExtractInstaller(unsigned id) {
    std::wstring path;
    if (!ExtractResourceToTempFile(ResourceName(id), kInstallerResourceType, L".exe", path))
        return std::nullopt;
    return path;
}

bool Win32DriverInstallerHost::StartProcess(const std::wstring& path) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &process))
        return false;
    // The installer runs on its own; the port search notices the driver once it is there.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::wstring WineVersion() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return {};
    using GetVersionFn = const char*(CDECL*)();
    // Real Windows has no such export, so get stays null and the result is empty.
    auto get = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    const char* version = get ? get() : nullptr;
    return version ? Widen(version) : std::wstring();
}

}  // namespace tw
