// What the standby image needs of the platform: the program's own resources.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tw {

struct ResourceData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// A resource of the program's own module, by type and name ("#N" for the numeric id N). The
// bytes live as long as the program. Empty when there is no such resource.
ResourceData FindProgramResource(unsigned type, const std::wstring& name);

// The names of the program's resources of a type, in the resource table's order. Resources
// with a numeric id are left out.
std::vector<std::wstring> ProgramResourceNames(unsigned type);

}  // namespace tw
