#include "session/custom_lua.h"

#include "base/files.h"

namespace tw {

namespace {
enum : unsigned {
    kTextLuaTitle = 1005,
    kTextNotLua = 1059,
    kTextUnreadable = 1051,
};
}  // namespace

std::optional<std::wstring> CheckCustomLuaFile(const std::wstring& path, WindowServices& services) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, L".lua") != 0) {
        services.ShowMessage(kTextLuaTitle, kTextNotLua, kBoxError);
        return std::nullopt;
    }
    if (!CanReadFile(path)) {
        services.ShowMessage(kTextLuaTitle, kTextUnreadable, kBoxError);
        return std::nullopt;
    }
    return path;
}

}  // namespace tw
