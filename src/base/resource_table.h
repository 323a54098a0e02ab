// The program's resources as the Linux build carries them: a table compiled in, looked up the
// way the Windows build looks up the resources of its own module.
#pragma once

#include <cstddef>

namespace tw::res {

struct EmbeddedResource {
    unsigned type;
    const wchar_t* name;  // "#N" for the numeric id N
    const unsigned char* data;
    std::size_t size;
};

// The standby pictures (type 1024) and the empty-preview bitmap (type 2, "#20").
extern const EmbeddedResource kStandbyResources[];
extern const unsigned kStandbyResourceCount;

}  // namespace tw::res
