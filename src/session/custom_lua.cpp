/*
 * Refuses a custom Lua path unless it ends in ".lua" and is readable, with the suffix checked
 * first.
 */
#include "session/custom_lua.h"

#include "base/files.h"

namespace tw {

std::optional<TextId> CustomLuaRefusal(const std::wstring& path) {
    // The match is case-sensitive, so "a.LUA" is refused; paths shorter than four characters are
    // refused before compare runs.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, L".lua") != 0)
        return TextId::NotALuaFile;
    if (!CanReadFile(path)) return TextId::LuaFileMissing;
    return std::nullopt;
}

}  // namespace tw
