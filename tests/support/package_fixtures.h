// Test packages: the default package password and, on Linux, packages built at test time by the
// real ZIP tools (Info-ZIP zip and 7-Zip) in both layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace tw::test {

// The label the sample package's update shows in the window's update list.
inline constexpr wchar_t kSampleUpdateLabel[] = L"LineA 5.2.0";

// The password the program uses when no setting or environment variable replaces it.
inline std::string DefaultPackagePassword() {
    return "Nimra/ZPK-Vt7#q2Lw9!Rk4$Hs8@Mf3&Dp6*Xc1";
}

// Which tool writes the package. Info-ZIP writes a data descriptor (so the encryption check
// byte comes from the time); 7-Zip writes none (it comes from the CRC). Info-ZIP sets no
// archive attribute on Linux, so folder-layout packages need 7-Zip.
enum class ZipWriter { InfoZip, SevenZip };

// Member name -> contents. Names may contain folders ("lineA/app.bin").
using MemberMap = std::map<std::string, std::string>;

// Catalog layout: "tarnwick.ini" (catalogName) with catalogText, and the members, all
// encrypted with `password`. Returns the package path in `dir` (created if needed), or an empty
// string when the tool failed.
std::string MakeCatalogPackage(const std::string& dir, const std::string& catalogText,
                               const MemberMap& members, ZipWriter writer = ZipWriter::InfoZip,
                               const std::string& password = DefaultPackagePassword(),
                               const std::string& catalogName = "tarnwick.ini");

// Folder layout, made with 7-Zip: the folder "firmpack.zpk" (or `rootName`, e.g. in capitals)
// first, then the members; each member name is relative to it ("P21/LineA/5.2/Firmware/x/a.bin").
std::string MakeFolderPackage(const std::string& dir, const MemberMap& members,
                              const std::string& password = DefaultPackagePassword(),
                              const std::string& rootName = "firmpack.zpk");

// A 32-bit field of a member's header in a package's bytes, for damage made to measure: of its
// local header (the name's first occurrence) or of its central directory entry (its last).
enum class ZipHeader { Local, Central };
inline constexpr std::size_t kLocalCompressedSize = 18, kLocalSize = 22;
inline constexpr std::size_t kCentralCompressedSize = 20, kCentralSize = 24,
                             kCentralLocalOffset = 42;

// Adds `change` to the field.
inline void ShiftMemberField(std::string& bytes, const std::string& member, ZipHeader header,
                             std::size_t field, std::int64_t change) {
    const bool local = header == ZipHeader::Local;
    const std::size_t name = local ? bytes.find(member) : bytes.rfind(member);
    const std::size_t before = local ? 30 : 46;
    if (name == std::string::npos || name < before ||
        bytes.compare(name - before, 4, local ? "PK\x03\x04" : "PK\x01\x02") != 0)
        throw std::invalid_argument("no header for " + member);
    const std::size_t at = name - before + field;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    value = static_cast<std::uint32_t>(value + change);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Runs a shell command and returns its standard output (binary-safe); status in *status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// Single-quotes a text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace tw::test
