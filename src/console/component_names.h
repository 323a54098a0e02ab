// How the command line names the components: the letter -o asks for one by (either case), and
// its name in the event stream (-j), fixed whatever the language, for the scripts that read it.
#pragma once

#include "package/components.h"

namespace tw {

struct ComponentNames {
    int step;          // the component's update step
    wchar_t letter;    // its -o letter; 0: -o cannot ask for it
    const char* json;  // its name in -j events; never change one, scripts depend on them
};

inline constexpr ComponentNames kComponentNames[] = {
    {kStepBootloader, L'b', "Bootloader"},
    {kStepFonts, L'o', "Fonts"},
    {kStepFirmware, L'i', "Firmware"},
    {kStepLua, L'l', "Lua"},
    {kStepStandby, 0, "Custom Standby Image"},
    {kStepCustomLua, 0, "Custom Lua File"},
    {kStepXcm, L'v', "XCM"},
};

static_assert(std::size(kComponentNames) == kComponentCount, "every component has its names");

}  // namespace tw
