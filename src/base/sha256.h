// SHA-256 (FIPS 180-4): the digest a service record gives of the package it sent and the backup
// it saved, so that a site can tell later which file went into which controller. No library
// the program uses on both targets offers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void Update(const void* data, std::size_t size);
    // The digest of everything given; the object is spent.
    Digest Finish();

  private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// Lowercase hexadecimal, as sha256sum prints it.
std::string HexText(const Sha256::Digest& digest);
std::string Sha256Hex(std::string_view data);
// The digest of a regular file's bytes, read in chunks; nothing when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::wstring& path);

}  // namespace tw
