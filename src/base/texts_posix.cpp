#include "base/string_table.h"
#include "base/texts.h"

namespace tw {

// The tables compiled in from the same source as the Windows string tables.
std::wstring LoadText(unsigned id) {
    for (unsigned i = 0; i < res::kStringCount; ++i)
        if (res::kStrings[i].id == id)
            return std::wstring(res::kStrings[i].text, res::kStrings[i].length);
    return {};
}

}  // namespace tw
