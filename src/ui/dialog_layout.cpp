/*
 * Reads a standard dialog template's bytes into a DialogLayout: the outer window size, and each
 * item's id and pixel rectangle. Reader walks little-endian 16-bit words with a bounds check on
 * each read, so a read past the end fails the whole parse. Parse converts each template rectangle
 * through the supplied converter and adds the frame metrics to the dialog's size.
 * ParseDialogTemplate clears the layout before the parse and again on failure, so the caller gets
 * either a whole layout or an empty one.
 */
#include "ui/dialog_layout.h"

namespace tw {

namespace {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Word(std::uint16_t& out) {
        if (pos_ + 2 > size_) return false;
        // Little-endian: the bytes 0x34 0x12 give 0x1234.
        out = static_cast<std::uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool Short(std::int16_t& out) {
        std::uint16_t w;
        if (!Word(w)) return false;
        // Read as signed so that negative coordinates survive: 0xFFF6 becomes -10.
        out = static_cast<std::int16_t>(w);
        return true;
    }
    bool Dword(std::uint32_t& out) {
        std::uint16_t lo, hi;
        if (!Word(lo) || !Word(hi)) return false;
        out = lo | static_cast<std::uint32_t>(hi) << 16;
        return true;
    }
    // 0xFFFF and an ordinal, a lone 0, or a zero-terminated string.
    bool SkipNameOrOrdinal() {
        std::uint16_t w;
        if (!Word(w)) return false;
        // An ordinal is one more word, whose value is not needed.
        if (w == 0xFFFF) return Word(w);
        return w == 0 || SkipString();
    }
    // The rest of a zero-terminated string.
    bool SkipString() {
        std::uint16_t w;
        do {
            if (!Word(w)) return false;
        } while (w != 0);
        return true;
    }
    bool AlignDword() {
        // Rounds the offset up to a multiple of 4, counted from the start of data: 13 becomes 16.
        // It fails if that passes the end.
        pos_ = (pos_ + 3) & ~std::size_t{3};
        return pos_ <= size_;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// With this style bit set, the header holds a point size and a font face name after the title.
constexpr std::uint32_t kDsSetFont = 0x40;

bool ReadRect(Reader& r, UnitRect& rect) {
    std::int16_t x, y, cx, cy;
    if (!r.Short(x) || !r.Short(y) || !r.Short(cx) || !r.Short(cy)) return false;
    // The template stores x, y, width and height; right and bottom are made here so the converter
    // maps both corners. For example, (10, 20, 30, 40) becomes 10, 20, 40, 60.
    rect = {x, y, x + cx, y + cy};
    return true;
}

bool Parse(Reader& r, const DialogUnitConverter& toPixels, const FrameMetrics& frame,
           DialogLayout& layout) {
    std::uint32_t style, exStyle;
    std::uint16_t count;
    UnitRect rect;
    if (!r.Dword(style) || !r.Dword(exStyle) || !r.Word(count) || !ReadRect(r, rect)) return false;
    // An extended template starts with version 1 and signature 0xFFFF.
    if ((style & 0xFFFF) == 1 && (style >> 16) == 0xFFFF) return false;
    UnitRect px = toPixels(rect);
    // The client width plus the frame on both sides: 300 pixels, with dlgFrameX 3 and borderX 1,
    // gives 308.
    layout.width = (px.right - px.left) + 2 * frame.dlgFrameX + 2 * frame.borderX;
    layout.height =
        (px.bottom - px.top) + frame.caption + frame.menu + 2 * frame.dlgFrameY + 2 * frame.borderY;

    if (!r.SkipNameOrOrdinal() || !r.SkipNameOrOrdinal()) return false;  // menu, class
    if (!r.SkipString()) return false;                                   // title
    if (style & kDsSetFont) {
        std::uint16_t points;
        // The point size is read and discarded, then the face name is skipped.
        if (!r.Word(points) || !r.SkipString()) return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        std::uint32_t itemStyle, itemExStyle;
        std::uint16_t id, extra;
        // Each item starts on a DWORD boundary after the variable-length data of the item before
        // it.
        if (!r.AlignDword() || !r.Dword(itemStyle) || !r.Dword(itemExStyle) || !ReadRect(r, rect) ||
            !r.Word(id))
            return false;
        UnitRect c = toPixels(rect);
        // The placement is stored before the item's class and title are read; a later failure
        // still returns false, and the caller then clears the layout.
        layout.placements.push_back({id, c.left, c.top, c.right - c.left, c.bottom - c.top});
        if (!r.SkipNameOrOrdinal() || !r.SkipNameOrOrdinal() || !r.Word(extra))
            return false;  // class, title
        // A nonzero count is the creation data's size in bytes, the count word included. Our
        // templates carry none, but skip it all the same.
        for (unsigned b = 2; b < extra; b += 2) {
            std::uint16_t w;
            if (!r.Word(w)) return false;
        }
    }
    return true;
}

}  // namespace

bool ParseDialogTemplate(const std::uint8_t* data, std::size_t size,
                         const DialogUnitConverter& toPixels, const FrameMetrics& frame,
                         DialogLayout& layout) {
    // Cleared first, so placements from an earlier call are not kept.
    layout = {};
    Reader r(data, size);
    if (Parse(r, toPixels, frame, layout)) return true;
    layout = {};
    return false;
}

const DialogLayout& ChooseDialogLayout(const DialogLayout& portrait, const DialogLayout& landscape,
                                       int width, int height) {
    // A square display counts as landscape: 1024 by 1024 picks landscape.
    return height <= width ? landscape : portrait;
}

}  // namespace tw
