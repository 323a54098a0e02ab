// Standby image files from the user: validation and conversion of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/text_format.h"
#include "image/standby_image.h"

// Each input is written to a temporary .bmp file for the file-based validator and converter, then
// given as raw bytes to the bitmap decoder with both flag values; all results are ignored, so only
// crashes count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // Chosen once per process, so every input overwrites the same two files; the random number
    // keeps parallel fuzz processes apart.
    static const std::string stem = "tw_bmp_fuzz_" + std::to_string(std::random_device{}());
    const std::filesystem::path input = dir / (stem + ".bmp");
    const std::filesystem::path output = dir / (stem + ".bin");
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::wstring in = tw::FromUtf8(input.string());
    std::wstring out = tw::FromUtf8(output.string());
    tw::ValidateStandbyImageFile(in);
    tw::ConvertStandbyImageFile(in, out);
    tw::DecodeBitmap(data, size, true);
    tw::DecodeBitmap(data, size, false);
    return 0;
}
