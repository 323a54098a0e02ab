// The main window's two layouts, landscape and portrait, read from its dialog templates so
// that a display turned on its side can move every control without re-creating the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tw {

struct ControlPlacement {
    std::uint16_t id = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;  // pixels, relative to the client area
};

struct DialogLayout {
    std::vector<ControlPlacement> placements;  // template order
    std::int32_t width = 0, height = 0;        // outer window size in pixels
};

// A rectangle as left, top, right, bottom.
struct UnitRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Dialog units to pixels, as the live window converts them.
using DialogUnitConverter = std::function<UnitRect(const UnitRect&)>;

// What the window's frame adds to the converted template size.
struct FrameMetrics {
    std::int32_t dlgFrameX = 0, borderX = 0;                         // per side
    std::int32_t caption = 0, menu = 0, dlgFrameY = 0, borderY = 0;  // caption and menu once
};

// Reads a standard (not extended) DLGTEMPLATE with its items. False when the bytes end early
// or the template is extended; `layout` is then left empty.
bool ParseDialogTemplate(const std::uint8_t* data, std::size_t size,
                         const DialogUnitConverter& toPixels, const FrameMetrics& frame,
                         DialogLayout& layout);

// Landscape when the display is no taller than it is wide.
const DialogLayout& ChooseDialogLayout(const DialogLayout& portrait, const DialogLayout& landscape,
                                       int width, int height);

}  // namespace tw
