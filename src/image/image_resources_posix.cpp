/*
 * Looks resources up in a table linked into the program: each lookup walks the whole table, and
 * the first entry with the same type and exact name wins.
 */
#include <stdlib.h>
#include <unistd.h>

#include "base/resource_table.h"
#include "base/text_format.h"
#include "image/image_platform.h"

namespace tw {

ResourceData FindProgramResource(unsigned type, const std::wstring& name) {
    for (unsigned i = 0; i < res::kStandbyResourceCount; ++i) {
        const res::EmbeddedResource& r = res::kStandbyResources[i];
        if (r.type == type && name == r.name) return {r.data, r.size};
    }
    return {};
}

std::vector<std::wstring> ProgramResourceNames(unsigned type) {
    std::vector<std::wstring> names;
    for (unsigned i = 0; i < res::kStandbyResourceCount; ++i) {
        const res::EmbeddedResource& r = res::kStandbyResources[i];
        // Names beginning with '#' are numeric ids and are left out.
        if (r.type == type && r.name[0] != L'#') names.emplace_back(r.name);
    }
    return names;
}

}  // namespace tw
