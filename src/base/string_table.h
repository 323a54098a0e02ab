// The compiled-in string tables (generated from resources/strings.tsv).
#pragma once

#include <cstddef>

namespace tw::res {
struct StringEntry {
    unsigned id;
    const wchar_t* text;
    std::size_t length;
};
extern const StringEntry kStrings[];
extern const unsigned kStringCount;
}  // namespace tw::res
