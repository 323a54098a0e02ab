/*
 * Runs the standby checks and conversion on files written by ImageMagick's convert command, which
 * must be on the PATH, and checks that temporary copies of built-in pictures go to $TMPDIR and are
 * deleted.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "image/standby_image.h"
#include "image_fixture.h"

namespace tw {
namespace {

using test::ReadAll;
using test::Scratch;

TEST(StandbyImagePosix, ImageMagickFilesConvert) {
    Scratch dir;
    // BMP3 has the classic 54-byte header; the default writer a 124-byte one.
    for (const char* format : {"BMP3:", ""}) {
        // The input is named red_3.bmp or red_default.bmp, after the format prefix.
        std::wstring in = dir.Path(std::string("red_") + (*format ? "3" : "default") + ".bmp");
        std::string command = "convert -size 240x320 xc:red " + std::string(format) + ToUtf8(in);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(ValidateStandbyImageFile(in), StandbyCheck::Valid);
        ASSERT_TRUE(ConvertStandbyImageFile(in, dir.Path("out.bin")));
        auto out = ReadAll(dir.Path("out.bin"));
        ASSERT_EQ(out.size(), 153606u);
        // Skips the 6-byte header; every pixel word must be pure red, 0xF800.
        for (std::size_t i = 6; i < out.size(); i += 2)
            ASSERT_EQ(out[i] | out[i + 1] << 8, 0xF800) << format << i;
    }
}

// Temporary files go to $TMPDIR; a built-in picture's copy is gone after its conversion.
TEST(StandbyImagePosix, TemporaryCopiesAreDeleted) {
    Scratch out;
    Scratch temp;
    // TMPDIR is saved here and restored at the end, so later tests see the old value.
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", ToUtf8(temp.Path("")).c_str(), 1);
    auto list = LoadBuiltInStandbyImages();
    ASSERT_EQ(list.size(), 10u);
    // Loading the list alone writes nothing to the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(ToUtf8(temp.Path(""))));
    EXPECT_TRUE(ConvertStandbyImage(*list[0].image, out.Path("converted.bin")));
    EXPECT_TRUE(std::filesystem::is_empty(ToUtf8(temp.Path(""))));
    std::wstring name = MakeStandbyTempFileName();
    // The file part of the temporary name must start with "bmp".
    EXPECT_EQ(std::filesystem::path(ToUtf8(name)).filename().string().rfind("bmp", 0), 0u);
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace tw
