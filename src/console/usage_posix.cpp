/*
 * Turns the usage text, held in the program as usage_text_size bytes of UTF-8, into a wide string.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text_format.h"
#include "console/command_line.h"

namespace tw::res {
extern const std::uint8_t usage_text[];
extern const std::size_t usage_text_size;
}  // namespace tw::res

namespace tw {

std::wstring UsageText() {
    return FromUtf8(
        std::string_view(reinterpret_cast<const char*>(res::usage_text), res::usage_text_size));
}

}  // namespace tw
