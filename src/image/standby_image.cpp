/*
 * Checks, decodes and converts the standby picture. A file is checked by its ".bmp" extension and
 * its 54-byte header. DecodeBitmap turns a bitmap file, or a bitmap resource without its file
 * header, into 0x00RRGGBB pixels for the preview. ConvertStandbyImageFile rewrites a 24- or 32-bit
 * bitmap as three 16-bit words followed by RGB565 pixels, top row first. Built-in pictures are
 * copied from resources to temporary .bmp files before they are decoded or converted.
 */
#include "image/standby_image.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/files.h"
#include "base/temp_files.h"
#include "base/text_format.h"
#include "image/image_platform.h"

namespace tw {

namespace {

// In a bitmap file, the pixel offset sits at byte 10, the width at 18, the height at 22 and bits
// per pixel at 28.
constexpr std::size_t kHeaderSize = 54;  // file header and information header
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint16_t kConvertedMagic = 0x1000;
// Pictures larger than this are not decoded for the preview.
constexpr std::int64_t kMaxDecodeSide = 8192;

std::filesystem::path FsPath(const std::wstring& path) {
    std::string utf8 = ToUtf8(path);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t I32(const unsigned char* p) {
    return static_cast<std::int32_t>(U32(p));
}

void PutU16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// The extension as the Windows path splitter sees it: from the last dot of the last component.
std::wstring Extension(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"/\\");
    std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    // For example, "C:\my.dir\picture" has no extension, since its last dot lies before the last
    // slash; "a.BMP" gives ".BMP", which the case-sensitive test below refuses.
    std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < start) return {};
    return path.substr(dot);
}

}  // namespace

StandbyCheck ValidateStandbyImageFile(const std::wstring& path) {
    if (Extension(path) != L".bmp") return StandbyCheck::WrongFormat;
    // A named pipe would block the open; a device would never end.
    if (KindOfFile(path) != FileKind::Regular) return StandbyCheck::Unreadable;
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return StandbyCheck::Unreadable;
    unsigned char h[kHeaderSize];
    in.read(reinterpret_cast<char*>(h), sizeof h);
    std::streamsize got = in.gcount();
    // Only a file with no bytes at all is EmptyFile; 1 to 53 bytes is Unreadable.
    if (got == 0) return StandbyCheck::EmptyFile;
    if (got < static_cast<std::streamsize>(kHeaderSize)) return StandbyCheck::Unreadable;
    // Width and height must equal the standby size exactly; compression is not looked at here.
    std::uint16_t bits = U16(h + 28);
    if (I32(h + 18) != kStandbyWidth || I32(h + 22) != kStandbyHeight || (bits != 24 && bits != 32))
        return StandbyCheck::WrongFormat;
    return StandbyCheck::Valid;
}

TextId StandbyCheckText(StandbyCheck check) {
    switch (check) {
        case StandbyCheck::EmptyFile:
            return TextId::EmptyFile;
        case StandbyCheck::WrongFormat:
            return TextId::StandbyFormat;
        default:
            return TextId::FileCheckFailed;
    }
}

std::shared_ptr<const StandbyPicture> DecodeBitmap(const unsigned char* data, std::size_t size,
                                                   bool fileHeader) {
    // With a file header, the information header starts 14 bytes in; a resource starts with it.
    // Either way, its 40 bytes must be present.
    std::size_t info = fileHeader ? kFileHeaderSize : 0;
    if (!data || size < info + 40 || (fileHeader && (data[0] != 'B' || data[1] != 'M')))
        return nullptr;
    const unsigned char* h = data + info;
    std::uint32_t infoSize = U32(h);
    std::int64_t width = I32(h + 4);
    std::int64_t height = I32(h + 8);
    std::uint16_t bits = U16(h + 14);
    std::uint32_t compression = U32(h + 16);
    // Uncompressed, or 32 bits with masks (taken as the usual blue, green, red order).
    if (infoSize < 40 || (bits != 24 && bits != 32) ||
        !(compression == 0 || (compression == 3 && bits == 32)))
        return nullptr;
    // A negative height means the rows are stored top to bottom, and its magnitude is the row
    // count.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxDecodeSide || height > kMaxDecodeSide)
        return nullptr;

    std::size_t offset;
    if (fileHeader) {
        offset = U32(data + 10);
    } else {
        // Masks after a plain information header, then the (unused) colour table.
        std::uint32_t colours = U32(h + 32);
        if (colours > 256) return nullptr;
        // For example, a 40-byte header with bit-field masks and no colours puts the pixels at 40
        // + 12 + 0 = 52.
        offset = infoSize + (compression == 3 && infoSize == 40 ? 12 : 0) + colours * 4;
    }
    std::size_t bpp = bits / 8;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes, rounded up to 16.
    std::size_t stride = (static_cast<std::size_t>(width) * bpp + 3) & ~std::size_t{3};
    std::size_t rows = static_cast<std::size_t>(height);
    if (offset > size || (size - offset) / stride < rows) return nullptr;

    auto picture = std::make_shared<StandbyPicture>();
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    picture->pixels.resize(static_cast<std::size_t>(width) * rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const unsigned char* src = data + offset + r * stride;
        // Bottom-up files hold the last row first: with 3 rows, file row 0 lands at y = 2.
        std::size_t y = topDown ? r : rows - 1 - r;
        std::uint32_t* dst = picture->pixels.data() + y * static_cast<std::size_t>(width);
        // BMP stores blue, green, red; each pixel becomes 0x00RRGGBB, and at 32 bits the fourth
        // byte is stepped over by bpp.
        for (std::int64_t x = 0; x < width; ++x, src += bpp)
            dst[x] = static_cast<std::uint32_t>(src[2]) << 16 |
                     static_cast<std::uint32_t>(src[1]) << 8 | src[0];
    }
    return picture;
}

// The whole file is read into memory; DecodeBitmap does every check, the "BM" signature included.
std::shared_ptr<const StandbyPicture> LoadBitmapFile(const std::wstring& path) {
    if (KindOfFile(path) != FileKind::Regular) return nullptr;
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return nullptr;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return DecodeBitmap(bytes.data(), bytes.size(), true);
}

std::shared_ptr<const StandbyPicture> EmptyStandbyPicture() {
    // A bitmap resource is the file without its file header.
    ResourceData r = FindProgramResource(2, L"#" + std::to_wstring(kEmptyStandbyBitmap));
    return DecodeBitmap(r.data, r.size, false);
}

bool ConvertStandbyImageFile(const std::wstring& input, const std::wstring& output) {
    if (KindOfFile(input) != FileKind::Regular) return false;
    std::ifstream in(FsPath(input), std::ios::binary);
    if (!in) return false;
    unsigned char h[kHeaderSize];
    in.read(reinterpret_cast<char*>(h), sizeof h);
    // Only the width has to match the standby width; any height of up to 65535 rows, either sign,
    // is taken.
    if (in.gcount() < static_cast<std::streamsize>(kHeaderSize) || I32(h + 18) != kStandbyWidth)
        return false;
    std::int64_t height = I32(h + 22);
    std::int64_t rows = height < 0 ? -height : height;
    // The header holds the row count in 16 bits; a taller picture can't be described.
    if (rows > 0xFFFF) return false;

    std::ofstream out(FsPath(output), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    std::vector<unsigned char> header;
    // The output header is three little-endian 16-bit words: kConvertedMagic, the row count, then
    // the width.
    PutU16(header, kConvertedMagic);
    PutU16(header, static_cast<std::uint16_t>(rows));
    PutU16(header, static_cast<std::uint16_t>(kStandbyWidth));
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));

    std::uint16_t bits = U16(h + 28);
    if (bits != 24 && bits != 32) return false;
    const std::size_t bpp = bits / 8;
    // Pixels start where the header says. Files written with a larger information header
    // (ImageMagick, GIMP) would otherwise be read from the middle of their header.
    std::uint32_t offset = U32(h + 10);
    // At an offset of 54 or less, the stream stays where the header read left it, just after the
    // 54 bytes.
    if (offset > kHeaderSize) {
        in.seekg(offset);
        if (!in) return false;
    }

    // Rows are read in file order and grow the buffer as they arrive, so a header that
    // promises more rows than the file holds costs nothing before it fails.
    const std::size_t rowBytes = kStandbyWidth * bpp;  // a multiple of 4: no padding
    std::vector<unsigned char> row(rowBytes);
    std::vector<std::uint16_t> words;
    for (std::int64_t r = 0; r < rows; ++r) {
        in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(rowBytes));
        // A short file is a failure, never a shorter picture.
        if (in.gcount() != static_cast<std::streamsize>(rowBytes)) return false;
        // Each pixel's bytes are passed to ToRgb565 as red, green, blue, reversing the file's
        // blue, green, red order.
        for (std::size_t p = 0; p < rowBytes; p += bpp)
            words.push_back(ToRgb565(row[p + 2], row[p + 1], row[p]));
    }

    // Bottom-up rows (positive height) are written last row first, so the result runs top-down.
    std::vector<unsigned char> body;
    body.reserve(words.size() * 2);
    for (std::int64_t r = 0; r < rows; ++r) {
        // For example, with height 100, output row 0 takes stored row 99, the picture's top row; a
        // negative height keeps the file's order.
        std::int64_t source = height > 0 ? rows - 1 - r : r;
        const std::uint16_t* w = words.data() + source * kStandbyWidth;
        for (int x = 0; x < kStandbyWidth; ++x) PutU16(body, w[x]);
    }
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));
    out.close();
    return !out.fail();
}

bool ConvertStandbyImage(const StandbyImage& image, const std::wstring& output) {
    // Built-in images loaded below have fromResource set to 1; any other value means name is a
    // file path.
    if (image.fromResource != 1) return ConvertStandbyImageFile(image.name, output);
    std::wstring copy;
    // The resource goes to a temporary .bmp, so one file converter serves both cases, and the copy
    // is removed whatever the result.
    if (!ExtractResourceToTempFile(image.name, kStandbyResourceType, L".bmp", copy)) return false;
    KeepTempFile(copy);
    bool ok = ConvertStandbyImageFile(copy, output);
    RemoveFile(copy);
    return ok;
}

std::wstring MakeStandbyTempFileName() {
    return MakeTempFile(L"bmp");
}

bool ExtractResourceToTempFile(const std::wstring& name, unsigned type,
                               const std::wstring& extension, std::wstring& path) {
    ResourceData r = FindProgramResource(type, name);
    // A missing or empty resource returns false and leaves `path` untouched.
    if (!r.data || r.size == 0) return false;
    // MakeTempFile supplies a fresh name; renaming it adds `extension`, so the target is that name
    // with the extension appended.
    std::wstring temp = MakeTempFile(L"res");
    if (temp.empty()) return false;
    std::wstring target = temp + extension;
    std::error_code ec;
    std::filesystem::rename(FsPath(temp), FsPath(target), ec);
    if (ec) {
        RemoveFile(temp);
        return false;
    }
    // From here on the file lives under `target`, so the old name is handed to ForgetTempFile.
    ForgetTempFile(temp);
    std::ofstream out(FsPath(target), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.data), static_cast<std::streamsize>(r.size));
    out.close();
    // A failed write removes the partial file: callers get a complete copy or none, and `path` is
    // set only on success.
    if (out.fail()) {
        RemoveFile(target);
        return false;
    }
    path = target;
    return true;
}

std::wstring StandbyListText(const std::wstring& resourceName) {
    const std::wstring prefix = kStandbyResourcePrefix;
    if (resourceName.compare(0, prefix.size(), prefix) != 0) return {};
    // The list's text buffer holds 1023 characters with the terminator.
    std::wstring text = resourceName.substr(prefix.size(), 1022);
    // For example, the prefix followed by "Blue_SKY" gives "Blue sky": underscores become spaces,
    // and every capital after the first character is lowered.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'_')
            text[i] = L' ';
        else if (i > 0 && text[i] >= L'A' && text[i] <= L'Z')
            text[i] = static_cast<wchar_t>(text[i] - L'A' + L'a');
    }
    return text;
}

std::vector<BuiltInStandbyImage> LoadBuiltInStandbyImages() {
    std::vector<BuiltInStandbyImage> list;
    for (const std::wstring& name : ProgramResourceNames(kStandbyResourceType)) {
        if (name.rfind(kStandbyResourcePrefix, 0) != 0) continue;
        std::wstring text = StandbyListText(name);
        std::wstring copy;
        // A failed extraction ends the list with the images gathered so far, while a picture that
        // does not decode is only skipped.
        if (!ExtractResourceToTempFile(name, kStandbyResourceType, L".bmp", copy)) break;
        auto picture = LoadBitmapFile(copy);
        RemoveFile(copy);
        if (!picture) continue;
        auto image = std::make_unique<StandbyImage>();
        image->SetPicture(std::move(picture));
        // Marks the image as built in, so ConvertStandbyImage extracts it again by its resource
        // name.
        image->fromResource = 1;
        image->name = name;
        list.push_back({std::move(text), std::move(image)});
    }
    return list;
}

}  // namespace tw
