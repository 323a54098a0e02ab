// The main window's check box for each component the open package can send: the box, the
// label that shows the member it would send, the value its choice is stored under (in the
// update entry's settings, "Yes" or "No") and the box's caption.
#pragma once

#include <optional>

#include "package/components.h"
#include "text_ids.h"
#include "ui/control_ids.h"

namespace tw {

struct ComponentBox {
    int step;  // the component's update step
    int checkBox;
    int fileLabel;
    const wchar_t* useSetting;
    // Its caption; none: the caption stays as the dialog has it.
    std::optional<TextId> caption = std::nullopt;
};

// In update order, as the window sets them.
inline constexpr ComponentBox kComponentBoxes[] = {
    {kStepBootloader, ctl::kUseBootloader, ctl::kBootloaderFile, L"Use Bootloader",
     TextId::BootloaderCheck},
    {kStepFonts, ctl::kUseFonts, ctl::kFontsFile, L"Use Fonts", TextId::FontsCheck},
    {kStepFirmware, ctl::kUseFirmware, ctl::kFirmwareFile, L"Use Firmware", TextId::FirmwareCheck},
    {kStepLua, ctl::kUseLua, ctl::kLuaFile, L"Use Lua"},
    {kStepXcm, ctl::kUseXcm, ctl::kXcmFile, L"Use XCM"},
};

// The box whose check box is the dialog item `id`, or null.
constexpr const ComponentBox* ComponentBoxById(int id) {
    for (const ComponentBox& box : kComponentBoxes)
        if (box.checkBox == id) return &box;
    return nullptr;
}

}  // namespace tw
