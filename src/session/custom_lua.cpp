#include "session/custom_lua.h"

#include "base/files.h"

namespace tw {

std::optional<std::wstring> CheckCustomLuaFile(const std::wstring& path, WindowServices& services) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, L".lua") != 0) {
        services.ShowMessage(TextId::CustomLuaFile, TextId::NotALuaFile, kBoxError);
        return std::nullopt;
    }
    if (!CanReadFile(path)) {
        services.ShowMessage(TextId::CustomLuaFile, TextId::LuaFileMissing, kBoxError);
        return std::nullopt;
    }
    return path;
}

}  // namespace tw
