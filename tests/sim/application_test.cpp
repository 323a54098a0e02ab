// The application firmware's frames, answered byte for byte on the virtual clock.
#include <gtest/gtest.h>

#include "sim_bench.h"

namespace sim::test {
namespace {

Profile DemoProfile() {
    Profile p;
    p.password = 4166;
    p.points = {{0x2100, 1}, {0x2101, 4166}};
    return p;
}

TEST(SimApplication, AnswersReadsAndWritesExactly) {
    struct Case {
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        {"#000C0000207AFEF8!", "#00120000207AFE0000150E!"},          // platform 21
        {"#000C00002012FEE3!", "#001200002012FE0000A307!"},          // model 163
        {"#000C0000D000FEF2!", "#00120000D000FE00000305!"},          // database revision 3
        {"#000C00002010FEE1!", "#001200002010FE001046FC!"},          // password 4166
        {"#000C0000B012FEF3!", "#001A0000B012FE00342E322E3000CF!"},  // "4.2.0" and its NUL
        {"#000C00002101FEE2!", "#001200002101FE001046FD!"},          // configuration point
        {"#00100006C032FE0006B0!", "#000E0006C032FE005E!"},          // operational mode TEST
        {"#001000062101FE04D2B0!", "#000E00062101FE004A!"},          // write 4166
        {"#000C00009999FE02!", "#000E00009999FE0266!"},              // no such point: status 2
    };
    Bench bench(DemoProfile());
    for (const Case& c : cases)
        EXPECT_EQ(bench.Exchange(std::string(c.request) + "\r"), c.reply) << c.request;
    EXPECT_TRUE(bench.summary().violations.empty());
    ASSERT_EQ(bench.summary().modeWrites.size(), 1u);
    EXPECT_EQ(bench.summary().modeWrites[0].value, 6);
    ASSERT_EQ(bench.summary().pointWrites.size(), 1u);
    EXPECT_EQ(bench.summary().pointWrites[0].address, 0x2101);
}

TEST(SimApplication, ByteAtATimeGivesTheSameReply) {
    Bench bench;
    std::string reply;
    for (char c : std::string("#000C0000207AFEF8!")) reply += bench.Exchange(std::string(1, c), 5);
    EXPECT_EQ(reply, "#00120000207AFE0000150E!");
}

// Delivered as a USB device does: packets of at most the set size, each line a transfer of its
// own, together the same bytes as one whole print.
TEST(SimApplication, DeliversInPacketsThatEndWithTheirLine) {
    Bench whole;
    const std::string expected = whole.Exchange("#000C0078B0FFFF2C!\r");
    Profile p;
    p.delivery = {16, 2, 5, 3, 9};
    Bench bench(p);
    bench.Write("#000C0078B0FFFF2C!\r");
    std::string joined;
    std::size_t packets = 0;
    for (int ms = 0; ms < 500; ++ms) {
        bench.loop.RunFor(1);
        const std::string chunk = bench.Read();
        if (chunk.empty()) continue;
        ++packets;
        EXPECT_LE(chunk.size(), 16u) << chunk;
        EXPECT_EQ(chunk.find('\n'),
                  chunk.find('\n') == std::string::npos ? std::string::npos : chunk.size() - 1)
            << chunk;
        joined += chunk;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_GT(packets, expected.size() / 16);
}

TEST(SimApplication, WriteStoresTheValueForLaterReads) {
    Bench bench(DemoProfile());
    EXPECT_EQ(bench.Exchange("#001000062100FE00079C!"), "#000E00062100FE0049!");
    EXPECT_EQ(bench.link->controller().points().at(0x2100), 7);
    EXPECT_EQ(bench.Exchange("#000C00002100FEE1!"), "#001200002100FE000007F8!");
}

// A point held as one byte: a read carries that byte alone, a write keeps the first byte of its
// word.
TEST(SimApplication, BytePointsAnswerOneByteAndTakeTheFirstByteOfAWrite) {
    Profile p = DemoProfile();
    p.points[0x2100] = 7;
    p.bytePoints = {0x2100};
    Bench bench(p);
    EXPECT_EQ(bench.Exchange("#000C00002100FEE1!"), "#001000002100FE000796!");
    EXPECT_EQ(bench.Exchange("#001000062100FE09009E!"), "#000E00062100FE0049!");
    EXPECT_EQ(bench.link->controller().points().at(0x2100), 9);
    EXPECT_EQ(bench.Exchange("#000C00002100FEE1!"), "#001000002100FE000998!");
    EXPECT_EQ(bench.Exchange("#000C00002101FEE2!"), "#001200002101FE001046FD!");
    EXPECT_TRUE(bench.summary().violations.empty());
}

TEST(SimApplication, MalformedFramesGetNoReplyAndAreRecorded) {
    const char* frames[] = {
        "#000C0000207AFEF9!",  // checksum off by one
        "#000C0000207AFEf8!",  // lower-case checksum
        "#000C0000207AFFF9!",  // target 0xFF on a point read
        "#000D0000207AFEF9!",  // length field one too big
        "#000C0100207AFEF9!",  // reserved field not 00
        "#000C0074B0FEFF27!",  // reboot command with another address
        "#000C0000207AFE\r",   // cut short by a line end
        "7",                   // a menu key sent to the application
    };
    for (const char* f : frames) {
        Bench bench;
        EXPECT_EQ(bench.Exchange(f), "") << f;
        // A stray byte is counted once the next valid thing arrives (or the summary is taken).
        EXPECT_EQ(bench.summary().violations.size(), 1u) << f;
        EXPECT_FALSE(bench.link->controller().restarting()) << f;
    }
}

TEST(SimApplication, InformationLinesCarryPlatformAndRevision) {
    Bench bench;
    const std::string info = bench.Exchange("#000C0078B0FFFF2C!\r");
    EXPECT_NE(info.find("Platform: P21 "), std::string::npos) << info;
    EXPECT_NE(info.find("(Revision 2.1.0)\r\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("NIMRA_ID_STR"), std::string::npos) << info;
}

TEST(SimApplication, RefusalRulesAnswerWithTheirStatus) {
    Profile p = DemoProfile();
    p.refusals.push_back({0x2101, false, true, 6, 1});  // first write refused with 6
    p.refusals.push_back({0x2100, true, false, 4, 0});  // reads always refused with 4
    Bench bench(p);
    EXPECT_EQ(bench.Exchange("#001000062101FE04D2B0!"), "#000E00062101FE0650!");
    EXPECT_EQ(bench.link->controller().points().at(0x2101), 4166);
    EXPECT_EQ(bench.Exchange("#001000062101FE000096!"), "#000E00062101FE004A!");
    EXPECT_EQ(bench.link->controller().points().at(0x2101), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(bench.Exchange("#000C00002100FEE1!"), "#000E00002100FE0447!");
}

TEST(SimApplication, FaultsSilenceOrSlowReplies) {
    Profile p;
    p.faults.noReplyAddresses = {0x2012};
    p.faults.replyDelayMs = 800;
    Bench bench(p);
    EXPECT_EQ(bench.Exchange("#000C00002012FEE3!", 2000), "");
    EXPECT_EQ(bench.Exchange("#000C0000207AFEF8!", 799), "");
    bench.loop.RunFor(1);
    EXPECT_EQ(bench.Read(), "#00120000207AFE0000150E!");
}

TEST(SimApplication, EchoRepeatsWhatArrives) {
    Profile p;
    p.echo = true;
    Bench bench(p);
    EXPECT_EQ(bench.Exchange("#000C0000207AFEF8!\r"),
              "#000C0000207AFEF8!#00120000207AFE0000150E!\r");
}

}  // namespace
}  // namespace sim::test
