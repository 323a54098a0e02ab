// The standby image: the picture the controller shows while idle. A 240 x 320 BMP (the user's
// file or a built-in picture) is checked here and converted into the controller's file of
// 16-bit RGB565 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text_ids.h"

namespace tw {

inline constexpr int kStandbyWidth = 240;
inline constexpr int kStandbyHeight = 320;
inline constexpr unsigned kStandbyResourceType = 1024;
inline constexpr wchar_t kStandbyResourcePrefix[] = L"STANDBYIMAGE_";
// Bitmap resource shown in the preview when no picture is chosen.
inline constexpr unsigned kEmptyStandbyBitmap = 20;

// Whether a file may be used as standby image.
enum class StandbyCheck {
    Valid,
    EmptyFile,
    Unreadable,
    WrongFormat,  // must be a 240 x 320 BMP of 24 or 32 bits
};
// What the log says of a failed check.
TextId StandbyCheckText(StandbyCheck check);

// Only the name's extension (".bmp", exactly) and the header's width, height (320: bottom-up)
// and bit count are looked at.
StandbyCheck ValidateStandbyImageFile(const std::wstring& path);

// Decoded pixels for the preview: 0x00RRGGBB, rows from top to bottom.
struct StandbyPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes an uncompressed 24- or 32-bit bitmap: a whole .bmp file, or (fileHeader false) the
// bitmap-resource form that starts at the information header. nullptr for anything else.
std::shared_ptr<const StandbyPicture> DecodeBitmap(const unsigned char* data, std::size_t size,
                                                   bool fileHeader);
// Reads and decodes a .bmp file; nullptr when it can't be read or decoded.
std::shared_ptr<const StandbyPicture> LoadBitmapFile(const std::wstring& path);
// Bitmap 20, the empty preview.
std::shared_ptr<const StandbyPicture> EmptyStandbyPicture();

// One selectable picture. fromResource 1: a built-in picture and `name` is its resource name;
// 0: the user's file and `name` is its path. Pictures are shared, so a built-in entry's
// picture stays alive in the preview and in the entry whatever the current choice does.
class StandbyImage {
  public:
    const std::shared_ptr<const StandbyPicture>& Picture() const { return picture_; }
    void SetPicture(std::shared_ptr<const StandbyPicture> picture) {
        picture_ = std::move(picture);
    }
    void Reset() {
        picture_.reset();
        fromResource = 0;
        name.clear();
    }

    std::uint32_t fromResource = 0;
    std::wstring name;

  private:
    std::shared_ptr<const StandbyPicture> picture_;
};

// The RGB565 word of one pixel.
constexpr std::uint16_t ToRgb565(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | (b & 0xFF) >> 3);
}

// Converts a BMP file (width 240, 24 or 32 bits) into the controller's format: 0x1000, the row
// count, the row width, then the pixels top-down as RGB565, all little-endian. False when the
// input can't be read, isn't such a bitmap or ends before its last row, or the output can't be
// written; the output may then hold a header only.
bool ConvertStandbyImageFile(const std::wstring& input, const std::wstring& output);
// Converts a choice: a built-in picture (through a temporary copy, deleted afterwards) or the
// user's file.
bool ConvertStandbyImage(const StandbyImage& image, const std::wstring& output);

// A new empty file in the user's temporary folder, prefix "bmp"; empty on failure. It is
// removed when the process ends at the latest (KeepTempFile), unless removed before.
std::wstring MakeStandbyTempFileName();

// Copies a resource of the program into a new temporary file whose name ends in `extension`
// (".bmp", ".exe"). On success `path` receives the file's path.
bool ExtractResourceToTempFile(const std::wstring& name, unsigned type,
                               const std::wstring& extension, std::wstring& path);

// The list text of a built-in picture's resource name ("STANDBYIMAGE_BLUE_GRAY_BACKGROUND" ->
// "Blue gray background"); empty when the name lacks the prefix.
std::wstring StandbyListText(const std::wstring& resourceName);

// The built-in pictures, in the resource table's order, each with its list text. A picture
// that can't be decoded is left out; a failed extraction ends the list there.
struct BuiltInStandbyImage {
    std::wstring text;
    std::unique_ptr<StandbyImage> image;
};
std::vector<BuiltInStandbyImage> LoadBuiltInStandbyImages();

}  // namespace tw
