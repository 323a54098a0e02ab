/*
 * Computes SHA-256 digests of memory or of a file. Update feeds bytes to Block one 64-byte block
 * at a time and keeps a partial block in pending_. Finish pads the message, hashes the last blocks
 * and writes the state words out. HexText turns a digest into lowercase hex, and Sha256Hex and
 * FileSha256Hex run that whole sequence for a string or for a file read in chunks.
 */
#include "base/sha256.h"

#include <algorithm>
#include <vector>

#include "base/native_file.h"

namespace tw {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Enough to keep a file's reading to a few system calls without holding it all.
constexpr std::size_t kChunkBytes = 64 * 1024;

std::uint32_t Rotr(std::uint32_t x, unsigned n) {
    // Rotates right by n; Block only passes amounts from 2 to 25.
    return (x >> n) | (x << (32 - n));
}

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Block(const std::uint8_t* p) {
    std::uint32_t w[64];
    // Input bytes are read as big-endian words: bytes 01 02 03 04 give 0x01020304.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 |
               std::uint32_t{p[4 * i + 2]} << 8 | std::uint32_t{p[4 * i + 3]};
    // Each later word mixes four earlier ones, widening 16 words to the 64 that the rounds use.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4],
                  f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 =
            h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const std::uint32_t t2 =
            (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::uint32_t add[8] = {a, b, c, d, e, f, g, h};
    // The round's result is added to the state rather than replacing it, so each block builds on
    // every block before it.
    for (int i = 0; i < 8; ++i) state_[i] += add[i];
}

void Sha256::Update(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The count is taken before buffering, so it covers every byte given. Finish's own padding
    // also passes through here, but only after Finish has read the count.
    totalBytes_ += size;
    while (size > 0) {
        // With nothing buffered, whole blocks are hashed straight from the caller's data without
        // copying; a partial tail is then copied into pending_.
        if (pendingSize_ == 0 && size >= pending_.size()) {
            Block(p);
            p += pending_.size();
            size -= pending_.size();
            continue;
        }
        const std::size_t take = std::min(size, pending_.size() - pendingSize_);
        std::copy(p, p + take, pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_));
        pendingSize_ += take;
        p += take;
        size -= take;
        if (pendingSize_ == pending_.size()) {
            Block(pending_.data());
            pendingSize_ = 0;
        }
    }
}

Sha256::Digest Sha256::Finish() {
    const std::uint64_t bits = totalBytes_ * 8;
    // A one bit, zeros up to 56 bytes into the last block, then the length in bits.
    const std::uint8_t one = 0x80;
    Update(&one, 1);
    // Example: 3 bytes of data leave 4 pending after the one bit, then 52 zeros follow. 56 bytes
    // leave 57, so the zeros run through a full block back to 0 and on to 56.
    const std::uint8_t zero = 0;
    while (pendingSize_ != 56) Update(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // Bringing pendingSize_ to 64 hashes the final block.
    Update(length, sizeof length);
    Digest digest;
    // Each state word is written high byte first, four digest bytes per word.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string HexText(const Sha256::Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // Each byte becomes two lowercase digits, high nibble first: 0x3a gives "3a".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string Sha256Hex(std::string_view data) {
    Sha256 sha;
    sha.Update(data.data(), data.size());
    return HexText(sha.Finish());
}

std::optional<std::string> FileSha256Hex(const std::wstring& path) {
    // Another process may be taking the same package's digest.
    const std::unique_ptr<NativeFile> file =
        OpenFileForReading(path, nullptr, nullptr, FileSharing::Readers);
    // A failed open gives nullopt; no error code or file kind is asked for.
    if (!file) return std::nullopt;
    Sha256 sha;
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
        std::size_t got = 0;
        // A read error gives nullopt rather than a digest of part of the file, and a count of 0
        // ends the loop at the end of the file.
        if (!file->Read(chunk.data(), chunk.size(), &got)) return std::nullopt;
        if (got == 0) break;
        sha.Update(chunk.data(), got);
    }
    return HexText(sha.Finish());
}

}  // namespace tw
