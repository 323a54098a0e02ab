// Where the tests find the source tree (fixtures) and the build tree (generated files).
#pragma once

#include <string>

namespace tw::test {
inline std::string SourceDir() {
    return TW_SOURCE_DIR;
}
inline std::string BinaryDir() {
    return TW_BINARY_DIR;
}
}  // namespace tw::test
