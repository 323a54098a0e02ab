/*
 * Checks the frame codec against fixed expected text: built read and write requests, the checksums
 * of the fixed command frames, reply validation and reply decoding. Each fixed frame is taken as
 * '#', a body, a two-character checksum that FrameChecksum computes over the body, and a closing
 * '!'.
 */
#include "protocol/frame_codec.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(FrameCodecTest, BuildsTheFramesByteForByte) {
    EXPECT_EQ(BuildReadRequest(0x207A), kFrameReadPlatform);
    EXPECT_EQ(BuildReadRequest(0x2012), kFrameReadModel);
    EXPECT_EQ(BuildReadRequest(0xD000), "#000C0000D000FEF2!");
    EXPECT_EQ(BuildReadRequest(0x2010), "#000C00002010FEE1!");
    EXPECT_EQ(BuildReadRequest(0xB012), "#000C0000B012FEF3!");
    EXPECT_EQ(BuildWriteRequest(0x06, 0xC032, 6), "#00100006C032FE0006B0!");
    // The fixed frames carry correct checksums too.
    for (std::string_view f : {kFrameRebootAutoboot, kFrameRebootMiniboot, kFrameAppInfo}) {
        // Drops the leading '#' and the trailing checksum and '!', leaving only the body that the
        // checksum covers.
        std::string body(f.substr(1, f.size() - 4));
        EXPECT_EQ(FrameChecksum(body), f.substr(f.size() - 3, 2)) << f;
    }
}

TEST(FrameCodecTest, ValidatesReplies) {
    // The valid reply gets its checksum computed here rather than written out, and it has no
    // closing '!'. The broken cases are all derived from it.
    std::string good = "#0010000020120000A3";
    good.append(FrameChecksum("0010000020120000A3"));
    std::string notHash = good;
    notHash[0] = 'X';
    struct Case {
        std::string line;
        bool valid;
    } cases[] = {
        {good, true},
        {good.substr(0, 11), false},
        {notHash, false},
        {"#000C0000207AFEF8", true},
        {"#000C0000207AFEf8", false},  // the checksum is compared as written: upper case
        {"#000C0000207AFEF9", false},
        {"#100C0000207AFEF8", false},  // the length field is covered
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidReply(c.line), c.valid) << c.line;
}

TEST(FrameCodecTest, DecodesRepliesAndRefusesImpossibleLengths) {
    ReplyFrame r;
    // Read of the database revision: status 0, data 00 03.
    ASSERT_TRUE(DecodeReply("00120000D000FE000003XX", &r));
    EXPECT_EQ(r.dataLength, 2);
    EXPECT_EQ(r.function, 0);
    EXPECT_EQ(r.address, 0xD000);
    EXPECT_EQ(r.target, 0xFE);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.Word(), 3);
    // Text data ends at the first NUL; stray digits count as 0.
    ASSERT_TRUE(DecodeReply("00160000B012FE00323100ZZXX", &r));
    EXPECT_EQ(r.Text(), "21");
    // A nonzero status with no data after it still decodes, with dataLength 0.
    ASSERT_TRUE(DecodeReply("000E0006C032FE06XX", &r));
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.dataLength, 0);
    // Each refused line has a length field that does not agree with the characters actually
    // present, or is too short to hold a header.
    for (const char* bad : {"000C0000D000FE00XX", "00130000D000FE000003XX",
                            "00200000D000FE000003XX", "FFFF0000D000FE000003XX", "0012"})
        EXPECT_FALSE(DecodeReply(bad, &r)) << bad;
}

}  // namespace
}  // namespace tw
