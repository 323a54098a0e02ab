// SHA-256 against the published vectors, with the input given in any pieces: the padding
// takes a second block from 56 bytes on, which the short vectors miss.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup_fixtures.h"

namespace tw {
namespace {

struct Vector {
    const char* what;
    std::string input;
    const char* digest;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"55 bytes: padding fits the block", std::string(55, 'a'),
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"56 bytes: padding takes a second block",
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"64 bytes: one whole block", std::string(64, 'a'),
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"a million 'a'", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedVectors) {
    for (const Vector& v : kVectors) EXPECT_EQ(Sha256Hex(v.input), v.digest) << v.what;
}

TEST(Sha256, AnyPiecesGiveTheSameDigest) {
    for (const Vector& v : kVectors) {
        if (v.input.size() > 200) continue;
        for (std::size_t cut = 0; cut <= v.input.size(); ++cut) {
            Sha256 sha;
            sha.Update(v.input.data(), cut);
            sha.Update(v.input.data() + cut, v.input.size() - cut);
            EXPECT_EQ(HexText(sha.Finish()), v.digest) << v.what << ", cut at " << cut;
        }
    }
    // Pieces that never line up with a block.
    const Vector& million = kVectors[5];
    Sha256 sha;
    for (std::size_t at = 0, piece = 1; at < million.input.size();
         at += piece, piece = piece % 97 + 1)
        sha.Update(million.input.data() + at, std::min(piece, million.input.size() - at));
    EXPECT_EQ(HexText(sha.Finish()), million.digest);
}

// A file is read in chunks: one of several chunks and an odd tail has the digest of its bytes.
TEST(FileSha256, IsThatOfTheFilesBytes) {
    test::TempFolder dir;
    std::string bytes(3 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
    const std::wstring path = dir.File("package.zpk");
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
    EXPECT_EQ(FileSha256Hex(path), Sha256Hex(bytes));
    EXPECT_FALSE(FileSha256Hex(dir.File("missing.zpk")).has_value());
    EXPECT_FALSE(FileSha256Hex(dir.path().wstring()).has_value());
}

}  // namespace
}  // namespace tw
