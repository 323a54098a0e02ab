// The software components an update can send, one row each, in the order an update sends them.
// A component's index in the table is its update step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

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
    wchar_t optionLetter = 0;             // its -o letter (either case); 0: -o cannot ask for it
    const wchar_t* catalogKey = nullptr;  // its key in a catalog's version section
    const char* folderKind = nullptr;     // the folder of its members in a folder-layout package
    BootTarget boot;                      // the bootloader that takes it, and its menu key there
    // Main window dialog items: its check box and the label showing its member name, 0 when it
    // has none. Plain numbers, as this layer knows no window; the window checks them.
    int checkBox = 0;
    int fileLabel = 0;
    const wchar_t* useSetting = nullptr;  // its "Use ..." value in an update entry's settings
    // Its check box caption; none: the caption stays as the dialog has it.
    std::optional<TextId> captionText = std::nullopt;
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
    {.optionLetter = L'b',
     .catalogKey = L"BootLoader",
     .folderKind = "Bootloader",
     .boot = {Interpreter::MiniBootloader, '2'},
     .checkBox = 330,
     .fileLabel = 340,
     .useSetting = L"Use Bootloader",
     .captionText = TextId::BootloaderCheck,
     .nameText = TextId::BootloaderName},
    {.optionLetter = L'o',
     .catalogKey = L"Graphics",
     .folderKind = "Fonts",
     .boot = {Interpreter::AutoBootloader, '3'},
     .checkBox = 310,
     .fileLabel = 320,
     .useSetting = L"Use Fonts",
     .captionText = TextId::FontsCheck,
     .nameText = TextId::FontsName},
    {.optionLetter = L'i',
     .catalogKey = L"Firmware",
     .folderKind = "Firmware",
     .boot = {Interpreter::AutoBootloader, '1'},
     .checkBox = 290,
     .fileLabel = 300,
     .useSetting = L"Use Firmware",
     .captionText = TextId::FirmwareCheck,
     .nameText = TextId::FirmwareName},
    {.optionLetter = L'l',
     .catalogKey = L"Lua",
     .boot = {Interpreter::AutoBootloader, '4'},
     .checkBox = 350,
     .fileLabel = 360,
     .useSetting = L"Use Lua",
     .nameText = TextId::LuaName},
    {.source = ComponentSource::StandbyPicture,
     .boot = {Interpreter::AutoBootloader, '2'},
     .nameText = TextId::CustomStandbyImage},
    {.source = ComponentSource::CustomLuaFile,
     .boot = {Interpreter::AutoBootloader, '4'},
     .nameText = TextId::CustomLuaFile},
    {.optionLetter = L'v',
     .catalogKey = L"XCM",
     .boot = {Interpreter::AutoBootloader, '6', true},
     .checkBox = 370,
     .fileLabel = 380,
     .useSetting = L"Use XCM",
     .nameText = TextId::XcmName},
};

inline constexpr int kComponentCount = static_cast<int>(std::size(kComponents));
static_assert(kComponentCount <= 8, "the -o mask is one byte");

static_assert(kComponents[kStepBootloader].boot.bootloader == Interpreter::MiniBootloader &&
                  kComponents[kStepStandby].source == ComponentSource::StandbyPicture &&
                  kComponents[kStepCustomLua].source == ComponentSource::CustomLuaFile &&
                  kComponents[kStepXcm].boot.needsRadio,
              "the named indices follow the rows");

// The row of an update step, or null past the ends.
constexpr const ComponentDef* ComponentAt(int step) {
    return step >= 0 && step < kComponentCount ? &kComponents[step] : nullptr;
}

// The row whose check box is the dialog item `id`, or null.
constexpr const ComponentDef* ComponentByCheckBox(int id) {
    for (const ComponentDef& c : kComponents)
        if (c.checkBox != 0 && c.checkBox == id) return &c;
    return nullptr;
}

// A component's bit in the -o mask.
constexpr std::uint8_t ComponentBit(int step) {
    return static_cast<std::uint8_t>(1u << step);
}

}  // namespace tw
