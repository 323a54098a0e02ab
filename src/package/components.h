// The software components an update can send, one row each, in the order an update sends them.
// A component's index in the table is its update step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "protocol/types.h"
#include "text_ids.h"

namespace tw {

// Where a component's file comes from.
enum class ComponentSource {
    Package,         // a member of the open package, named by the selected update
    StandbyPicture,  // the standby picture group, converted before sending
    CustomLuaFile,   // the Lua file chosen outside the package
};

struct ComponentDef {
    ComponentSource source = ComponentSource::Package;
    const wchar_t* catalogKey = nullptr;  // its key in a catalog's version section
    const char* folderKind = nullptr;     // the folder of its members in a folder-layout package
    BootTarget boot;                      // the bootloader that takes it, and its menu key there
    TextId nameText{};  // its name in the run summary (and in the log, outside a package)
};

// Named indices, for the code that treats one component apart.
enum ComponentStep : int {
    kStepBootloader,
    kStepFonts,
    kStepFirmware,
    kStepLua,
    kStepStandby,
    kStepCustomLua,
    kStepXcm,
};

inline constexpr ComponentDef kComponents[] = {
    {.catalogKey = L"BootLoader",
     .folderKind = "Bootloader",
     .boot = {Interpreter::MiniBootloader, '2'},
     .nameText = TextId::BootloaderName},
    {.catalogKey = L"Graphics",
     .folderKind = "Fonts",
     .boot = {Interpreter::AutoBootloader, '3'},
     .nameText = TextId::FontsName},
    {.catalogKey = L"Firmware",
     .folderKind = "Firmware",
     .boot = {Interpreter::AutoBootloader, '1'},
     .nameText = TextId::FirmwareName},
    {.catalogKey = L"Lua", .boot = {Interpreter::AutoBootloader, '4'}, .nameText = TextId::LuaName},
    {.source = ComponentSource::StandbyPicture,
     .boot = {Interpreter::AutoBootloader, '2'},
     .nameText = TextId::CustomStandbyImage},
    {.source = ComponentSource::CustomLuaFile,
     .boot = {Interpreter::AutoBootloader, '4'},
     .nameText = TextId::CustomLuaFile},
    {.catalogKey = L"XCM",
     .boot = {Interpreter::AutoBootloader, '6', true},
     .nameText = TextId::XcmName},
};

inline constexpr int kComponentCount = static_cast<int>(std::size(kComponents));
static_assert(kComponentCount <= 8, "a set of components is one byte");

static_assert(kComponents[kStepBootloader].boot.bootloader == Interpreter::MiniBootloader &&
                  kComponents[kStepStandby].source == ComponentSource::StandbyPicture &&
                  kComponents[kStepCustomLua].source == ComponentSource::CustomLuaFile &&
                  kComponents[kStepXcm].boot.needsRadio,
              "the named indices follow the rows");

// The row of an update step, or null past the ends.
constexpr const ComponentDef* ComponentAt(int step) {
    return step >= 0 && step < kComponentCount ? &kComponents[step] : nullptr;
}

// A component's bit in a set of components (the components an update is asked for).
constexpr std::uint8_t ComponentBit(int step) {
    return static_cast<std::uint8_t>(1u << step);
}

}  // namespace tw
