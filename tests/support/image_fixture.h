// Small BMP files and a private scratch folder for the standby image tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/text_format.h"

namespace tw::test {

struct Rgb {
    std::uint8_t r, g, b;
};

// A negative height makes a top-down file. `row` in pixel always counts rows in file order.
struct BmpSpec {
    std::int32_t width = 240;
    std::int32_t height = 320;
    std::uint16_t bits = 24;
    std::uint32_t infoSize = 40;  // 124: the larger header other tools write
    // Colour of the pixel at (x, row) where row counts in file order.
    std::function<Rgb(int x, int row)> pixel = [](int, int) { return Rgb{0, 0, 0}; };
    std::uint8_t fourth = 0;  // the 4th byte of 32-bit pixels
};

// Writes the 14-byte file header and the leading info-header fields, all little-endian: size,
// width, height, one plane and bits. Pixels follow as blue, green, red.
inline std::vector<std::uint8_t> MakeBmp(const BmpSpec& s) {
    std::vector<std::uint8_t> out;
    auto u16 = [&](std::uint32_t v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    int bpp = s.bits / 8;
    // A top-down (negative) height stores the same number of rows.
    int rows = s.height < 0 ? -s.height : s.height;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 9 bytes, so the stride is 12. Width 240
    // gives 720, already aligned.
    std::uint32_t stride = (static_cast<std::uint32_t>(s.width) * bpp + 3) & ~3u;
    std::uint32_t offset = 14 + s.infoSize;
    out.push_back('B');
    out.push_back('M');
    // The file size. With the defaults: 54 + 720 × 320 = 230454.
    u32(offset + stride * rows);
    u32(0);
    u32(offset);
    u32(s.infoSize);
    u32(static_cast<std::uint32_t>(s.width));
    u32(static_cast<std::uint32_t>(s.height));
    u16(1);
    u16(s.bits);
    // Zero-fills the rest of the info header, which for a 124-byte header is everything after the
    // bits field.
    out.resize(offset, 0);
    for (int row = 0; row < rows; ++row) {
        std::size_t start = out.size();
        for (int x = 0; x < s.width; ++x) {
            Rgb c = s.pixel(x, row);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
            if (bpp == 4) out.push_back(s.fourth);
        }
        // Pads the row to the stride with zeros.
        out.resize(start + stride, 0);
    }
    return out;
}

// A folder of its own under the system's temporary folder, removed at the end.
class Scratch {
  public:
    // A random value plus a per-process counter keeps Scratch objects apart, both within one
    // process and across processes.
    Scratch() {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw_image_" + std::to_string(std::random_device{}()) + "_" +
                std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
    std::wstring Path(const std::string& name) const { return FromUtf8((dir_ / name).string()); }
    std::wstring Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

  private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
};

// Reads the file whole and byte for byte.
inline std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(ToUtf8(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tw::test
