/*
 * Tests the standby-picture code: checking a user's bitmap file, converting a 240x320 bottom-up
 * BMP of 24 or 32 bits into the controller's file, and the built-in pictures kept as program
 * resources. The converted file is a 6-byte header holding 0x1000, 320 and 240 as little-endian
 * words, then 240 times 320 RGB565 words, with the rows in reverse of the file's order. Bitmaps
 * are built with the fixture's MakeBmp and written into a Scratch folder, and results are compared
 * byte by byte.
 */
#include "image/standby_image.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/texts.h"
#include "image/image_platform.h"
#include "image_fixture.h"

namespace tw {
namespace {

using test::BmpSpec;
using test::MakeBmp;
using test::ReadAll;
using test::Rgb;
using test::Scratch;

// Returns the index-th little-endian 16-bit pixel word after the 6-byte header; index 0 reads
// bytes 6 and 7, index 1 bytes 8 and 9.
std::uint16_t WordAt(const std::vector<std::uint8_t>& out, std::size_t index) {
    return static_cast<std::uint16_t>(out[6 + 2 * index] | out[7 + 2 * index] << 8);
}

// A picture where every pixel differs from its neighbours in all three channels.
Rgb Pattern(int x, int row) {
    // The green byte wraps modulo 256: Pattern(1, 2) is {1, 7, 253}, and Pattern(0, 100) has green
    // 300 - 256 = 44.
    return Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(row * 3 + x),
               static_cast<std::uint8_t>(255 - row)};
}

// Only a lower-case ".bmp" ending passes. The picture must be 24 or 32 bits, with a positive
// (bottom-up) height and a width of 240. A missing file and any header shorter than 54 bytes are
// Unreadable, while a zero-length file has its own result.
TEST(ValidateStandbyImage, Cases) {
    Scratch dir;
    auto bmp24 = MakeBmp({});
    BmpSpec spec32;
    spec32.bits = 32;
    BmpSpec spec16;
    spec16.bits = 16;
    BmpSpec topDown;
    // A negative height marks a top-down bitmap, which the check refuses as WrongFormat.
    topDown.height = -320;
    BmpSpec narrow;
    narrow.width = 239;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        StandbyCheck expected;
    } cases[] = {
        {"ok24.bmp", bmp24, StandbyCheck::Valid},
        {"ok32.bmp", MakeBmp(spec32), StandbyCheck::Valid},
        {"upper.BMP", bmp24, StandbyCheck::WrongFormat},
        {"picture.bmp.txt", bmp24, StandbyCheck::WrongFormat},
        {"noext", bmp24, StandbyCheck::WrongFormat},
        {"empty.bmp", {}, StandbyCheck::EmptyFile},
        {"ten.bmp", std::vector<std::uint8_t>(bmp24.begin(), bmp24.begin() + 10),
         StandbyCheck::Unreadable},
        {"header53.bmp", std::vector<std::uint8_t>(bmp24.begin(), bmp24.begin() + 53),
         StandbyCheck::Unreadable},
        {"bits16.bmp", MakeBmp(spec16), StandbyCheck::WrongFormat},
        {"topdown.bmp", MakeBmp(topDown), StandbyCheck::WrongFormat},
        {"narrow.bmp", MakeBmp(narrow), StandbyCheck::WrongFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateStandbyImageFile(dir.Write(c.name, c.bytes)), c.expected) << c.name;
    // A path that does not exist counts as Unreadable, not EmptyFile.
    EXPECT_EQ(ValidateStandbyImageFile(dir.Path("missing.bmp")), StandbyCheck::Unreadable);
    EXPECT_EQ(Text(StandbyCheckText(StandbyCheck::EmptyFile)), L"ERROR: Empty file.");
}

// Fills the whole picture with one colour and checks every word. Red keeps its top 5 bits, green 6
// and blue 5, so {7, 3, 7} gives 7>>3 = 0, 3>>2 = 0 and 7>>3 = 0, which is 0x0000.
TEST(ConvertStandbyImage, PureColours) {
    Scratch dir;
    struct Case {
        Rgb colour;
        std::uint16_t word;
    } cases[] = {
        {{255, 0, 0}, 0xF800},     {{0, 255, 0}, 0x07E0}, {{0, 0, 255}, 0x001F},
        {{255, 255, 255}, 0xFFFF}, {{0, 0, 0}, 0x0000},   {{7, 3, 7}, 0x0000},  // below one step
    };
    for (const Case& c : cases) {
        BmpSpec bmp;
        bmp.pixel = [&](int, int) { return c.colour; };
        std::wstring out = dir.Path("out.bin");
        ASSERT_TRUE(ConvertStandbyImageFile(dir.Write("in.bmp", MakeBmp(bmp)), out));
        auto bytes = ReadAll(out);
        // 6 header bytes plus 240 * 320 pixels of 2 bytes each: 6 + 153600 = 153606.
        ASSERT_EQ(bytes.size(), 153606u);
        for (std::size_t i = 0; i < 240 * 320; ++i) ASSERT_EQ(WordAt(bytes, i), c.word) << i;
    }
}

// One reference output checks three things: the row order, that a 32-bit file converts exactly
// like the 24-bit one, and that pixel data is found through the header's offset.
TEST(ConvertStandbyImage, RowsTurnTopDownAnd32BitsMatch24) {
    Scratch dir;
    BmpSpec bmp;
    bmp.pixel = Pattern;
    std::wstring out24 = dir.Path("out24.bin");
    ASSERT_TRUE(ConvertStandbyImageFile(dir.Write("in24.bmp", MakeBmp(bmp)), out24));
    auto bytes = ReadAll(out24);
    ASSERT_EQ(bytes.size(), 153606u);
    const std::vector<std::uint8_t> header = {0x00, 0x10, 0x40, 0x01, 0xF0, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6), header);
    // Output row y is the file's row 319 - y: the first word is the first pixel of the last row.
    for (int y : {0, 1, 160, 319}) {
        for (int x : {0, 1, 239}) {
            Rgb c = Pattern(x, 319 - y);
            // ToRgb565 is the reference packing, so this checks placement and row order, not the
            // packing itself.
            EXPECT_EQ(WordAt(bytes, y * 240 + x), ToRgb565(c.r, c.g, c.b)) << x << "," << y;
        }
    }

    bmp.bits = 32;
    // A non-zero fourth byte in each 32-bit pixel shows that byte is ignored, since the output
    // must equal the 24-bit one.
    bmp.fourth = 0xA5;
    std::wstring out32 = dir.Path("out32.bin");
    ASSERT_TRUE(ConvertStandbyImageFile(dir.Write("in32.bmp", MakeBmp(bmp)), out32));
    EXPECT_EQ(ReadAll(out32), bytes);

    // Pixels are read where the header says, not straight after a 54-byte header.
    bmp.bits = 24;
    // A 124-byte info header moves the pixel data 124 - 40 = 84 bytes further on; reading from
    // byte 54 would shift every pixel.
    bmp.infoSize = 124;
    std::wstring outV5 = dir.Path("outV5.bin");
    ASSERT_TRUE(ConvertStandbyImageFile(dir.Write("inV5.bmp", MakeBmp(bmp)), outV5));
    EXPECT_EQ(ReadAll(outV5), bytes);
}

TEST(ConvertStandbyImage, Failures) {
    Scratch dir;
    auto good = MakeBmp({});
    BmpSpec narrow;
    narrow.width = 120;
    BmpSpec bits16;
    bits16.bits = 16;
    // More rows than the converted header's 16 bits can state.
    auto hugeHeader = MakeBmp({});
    // Bytes 22 to 25 hold the BMP height as a little-endian 32-bit value: 0x70 + 0x11 * 256 + 0x01
    // * 65536, with byte 25 staying 0.
    hugeHeader[22] = 0x70;
    hugeHeader[23] = 0x11;
    hugeHeader[24] = 0x01;  // 70000
    // The halfrows case keeps the 54-byte header and 160 of the 320 rows, each 240 * 3 = 720
    // bytes.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        // One byte short of the last row: a failure, never a picture with fewer rows.
        {"truncated.bmp", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"halfrows.bmp", std::vector<std::uint8_t>(good.begin(), good.begin() + 54 + 720 * 160)},
        {"header.bmp", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
        {"narrow.bmp", MakeBmp(narrow)},
        {"bits16.bmp", MakeBmp(bits16)},
        {"tall.bmp", hugeHeader},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ConvertStandbyImageFile(dir.Write(c.name, c.bytes), dir.Path("out.bin")))
            << c.name;
    // A missing input and an output in a folder that does not exist both make the conversion
    // return false.
    EXPECT_FALSE(ConvertStandbyImageFile(dir.Path("missing.bmp"), dir.Path("out.bin")));
    EXPECT_FALSE(
        ConvertStandbyImageFile(dir.Write("ok.bmp", good), dir.Path("no/such/folder/out.bin")));
}

// StandbyListText keeps only names starting with STANDBYIMAGE_. It turns underscores into blanks
// and lowers every letter but the first, and any other name gives an empty text.
TEST(BuiltInStandbyImages, ListTextsAndPictures) {
    EXPECT_EQ(StandbyListText(L"STANDBYIMAGE_BLUE_GRAY_BACKGROUND"), L"Blue gray background");
    EXPECT_EQ(StandbyListText(L"STANDBYIMAGE_GREEN_BACKGROUND_2"), L"Green background 2");
    EXPECT_EQ(StandbyListText(L"STANDBYIMAGE_X_Y"), L"X y");
    EXPECT_EQ(StandbyListText(L"OTHER_RED"), L"");

    // Every entry is loaded from a resource and carries a 240x320 picture, and the ten texts must
    // come in exactly the alphabetical order below.
    auto list = LoadBuiltInStandbyImages();
    std::vector<std::wstring> texts;
    for (const auto& entry : list) {
        texts.push_back(entry.text);
        EXPECT_EQ(entry.image->fromResource, 1u);
        ASSERT_TRUE(entry.image->Picture());
        EXPECT_EQ(entry.image->Picture()->width, 240);
        EXPECT_EQ(entry.image->Picture()->height, 320);
    }
    const std::vector<std::wstring> expected = {L"Blue background 1",    L"Blue background 2",
                                                L"Blue background 3",    L"Blue gray background",
                                                L"Dark gray background", L"Dna colors background",
                                                L"Green background 1",   L"Green background 2",
                                                L"Red background",       L"White background"};
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(list.size(), 10u);
    // The entry keeps the resource name, so index 3 leads back to
    // STANDBYIMAGE_BLUE_GRAY_BACKGROUND.
    EXPECT_EQ(list[3].image->name, L"STANDBYIMAGE_BLUE_GRAY_BACKGROUND");

    auto empty = EmptyStandbyPicture();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 240);
    EXPECT_EQ(empty->height, 320);
}

// Every built-in resource must be a 24-bit 240x320 bitmap with the classic 54-byte header, 230400
// pixel bytes and 2 trailing zero bytes. That makes 54 + 230400 + 2 = 230456, which is also the
// file size stored in bytes 2 to 5.
TEST(BuiltInStandbyImages, ResourcesAreCompleteBitmaps) {
    const std::vector<std::uint8_t> header = {
        'B',  'M',  0x38, 0x84, 0x03, 0x00, 0, 0, 0,    0,    54, 0, 0, 0,  // file header
        40,   0,    0,    0,    0xF0, 0,    0, 0, 0x40, 0x01, 0,  0, 1, 0,
        24,   0,    0,    0,    0,    0,  // size..compression
        0x02, 0x84, 0x03, 0x00, 0x20, 0x2E, 0, 0, 0x20, 0x2E, 0,  0, 0, 0,
        0,    0,    0,    0,    0,    0};
    auto names = ProgramResourceNames(kStandbyResourceType);
    EXPECT_EQ(names.size(), 10u);
    for (const std::wstring& name : names) {
        ResourceData r = FindProgramResource(kStandbyResourceType, name);
        ASSERT_EQ(r.size, 230456u) << ToUtf8(name);
        EXPECT_EQ(std::vector<std::uint8_t>(r.data, r.data + 54), header) << ToUtf8(name);
        // The two bytes after the pixel data must both be zero.
        EXPECT_EQ(r.data[230454] | r.data[230455], 0);
    }
}

// ConvertStandbyImage takes either kind of StandbyImage: a resource found by name when
// fromResource is 1, or a user file whose name is its path.
TEST(BuiltInStandbyImages, ConvertToTheControllerFormat) {
    Scratch dir;
    auto list = LoadBuiltInStandbyImages();
    ASSERT_FALSE(list.empty());
    // MakeStandbyTempFileName creates the file it names, which is why the test checks that it
    // exists and then removes it.
    std::wstring out = MakeStandbyTempFileName();
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ToUtf8(out))));
    EXPECT_TRUE(ConvertStandbyImage(*list.back().image, out));
    auto bytes = ReadAll(out);
    std::filesystem::remove(std::filesystem::path(ToUtf8(out)));
    ASSERT_EQ(bytes.size(), 153606u);
    const std::vector<std::uint8_t> header = {0x00, 0x10, 0x40, 0x01, 0xF0, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6), header);

    // The user's file goes through the same call.
    StandbyImage file;
    file.name = dir.Write("user.bmp", MakeBmp({}));
    EXPECT_TRUE(ConvertStandbyImage(file, dir.Path("user.bin")));

    StandbyImage missing;
    missing.fromResource = 1;
    missing.name = L"STANDBYIMAGE_NO_SUCH_PICTURE";
    // A resource name that is not in the program makes the conversion return false.
    EXPECT_FALSE(ConvertStandbyImage(missing, dir.Path("none.bin")));
}

TEST(ExtractResourceToTempFile, CopiesTheBytesUnderTheExtension) {
    std::wstring path;
    ASSERT_TRUE(ExtractResourceToTempFile(L"STANDBYIMAGE_RED_BACKGROUND", kStandbyResourceType,
                                          L".bmp", path));
    EXPECT_EQ(path.substr(path.size() - 8), L".tmp.bmp");
    ResourceData r = FindProgramResource(kStandbyResourceType, L"STANDBYIMAGE_RED_BACKGROUND");
    EXPECT_EQ(ReadAll(path), std::vector<std::uint8_t>(r.data, r.data + r.size));
    // Dropping the extension gives the ".tmp" name made first, which must not be left behind.
    std::filesystem::path fs(ToUtf8(path));
    std::filesystem::remove(fs);
    // The first name, without the extension, is gone too.
    EXPECT_FALSE(std::filesystem::exists(fs.replace_extension()));

    // On failure the output path keeps its earlier value.
    std::wstring untouched = L"unchanged";
    EXPECT_FALSE(
        ExtractResourceToTempFile(L"NO_SUCH_RESOURCE", kStandbyResourceType, L".bmp", untouched));
    EXPECT_EQ(untouched, L"unchanged");
}

}  // namespace
}  // namespace tw
