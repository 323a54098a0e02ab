#include "protocol/ymodem_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "controller_sim/controller.h"
#include "loop_link.h"
#include "memory_source.h"

namespace tw {
namespace {

constexpr char ACK = 0x06, NAK = 0x15, CAN = 0x18, EOT = 0x04;

using test::MemorySource;

// The sender alone on its link: no window, no port.
struct SenderTest : ::testing::Test {
    std::unique_ptr<YmodemSender> sender;
    std::unique_ptr<test::LoopLink> link;
    std::unique_ptr<test::TransferLog> listener;
    MemorySource source;
    // The results the sender reported so far.
    std::vector<int> Results() const {
        std::vector<int> r;
        for (TransferResult t : listener->results) r.push_back(static_cast<int>(t));
        return r;
    }

    // A fresh link and sender; the same source.
    void SetUp() override {
        sender.reset();
        link = std::make_unique<test::LoopLink>();
        listener = std::make_unique<test::TransferLog>();
        sender = std::make_unique<YmodemSender>(*link, *listener);
        link->machine = sender.get();
        sender->SetSource(&source);
        sender->Run(MachineEvent::Reset);
    }
    // Feeds receiver bytes one event each and returns what the sender wrote.
    std::string Receive(const std::string& bytes) {
        for (char c : bytes) {
            link->input.push_back(static_cast<std::uint8_t>(c));
            sender->Run(MachineEvent::DataAvailable);
        }
        link->loop.RunFor(0);
        return link->Take();
    }
    std::string Start() { return Receive("CCC"); }
    // The ACK of block 0 and the receiver's C; returns block 1, which follows a short pause.
    std::string AckBlockZero() {
        std::string out = Receive(std::string(1, ACK) + "C");
        link->loop.RunFor(YmodemSender::kBlockOnePauseMs);
        return out + link->Take();
    }
    // What the sender wrote once the pause before the EOT is over.
    std::string AfterEotPause() {
        link->loop.RunFor(YmodemSender::kEotPauseMs);
        return link->Take();
    }
};

TEST_F(SenderTest, BlockZeroCarriesNameAndSize) {
    source.name = "C:\\pkg\\firmware.v2.bin";
    source.data = std::string(1000, 'x');
    std::string out = Start();
    ASSERT_EQ(out.size(), 133u);
    EXPECT_EQ(out.substr(0, 3), std::string("\x01\x00\xff", 3));
    EXPECT_EQ(out.substr(3, 20), std::string("firmware.v2.bin\0"
                                             "1000",
                                             20));
    auto crc = Crc16Xmodem(reinterpret_cast<const std::uint8_t*>(out.data()) + 3, 128);
    EXPECT_EQ(static_cast<std::uint8_t>(out[131]), crc >> 8);
    EXPECT_EQ(static_cast<std::uint8_t>(out[132]), crc & 0xFF);
    EXPECT_EQ(listener->started, std::vector<std::uint32_t>{1000});
    EXPECT_EQ(listener->position, 0u);
}

TEST_F(SenderTest, BlockZeroTextIsCutAt128Bytes) {
    auto p = BlockZeroPayload(std::string(200, 'n') + ".lua", 5);
    EXPECT_EQ(std::string(p.begin(), p.end()), std::string(128, 'n'));
    auto q = BlockZeroPayload("dir/sub/x", 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.data()), 4), std::string("x\0"
                                                                                   "0",
                                                                                   3) +
                                                                           '\0');
}

TEST_F(SenderTest, CrcIsXmodem) {
    const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16Xmodem(text, 9), 0x31C3);
    std::uint8_t zeros[128] = {};
    EXPECT_EQ(Crc16Xmodem(zeros, 128), 0);
    // Every byte value, as the simulated receiver checks a block.
    std::uint8_t block[1024];
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>(i * 37);
    EXPECT_EQ(Crc16Xmodem(block, sizeof block), sim::Crc16(block, sizeof block));
}

TEST_F(SenderTest, SizesAroundTheBlockLength) {
    struct Case {
        std::size_t size;
        int blocks;
    } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}};
    for (const Case& c : cases) {
        SetUp();
        source.data.assign(c.size, '\x5a');
        Start();
        // An empty file has no block 1: its EOT pause starts at the ACK.
        std::string out = c.size ? AckBlockZero() : Receive(std::string(1, ACK) + "C");
        for (int b = 1; b <= c.blocks; ++b) {
            ASSERT_EQ(out.size(), 1029u) << c.size;
            EXPECT_EQ(out[1], static_cast<char>(b));
            std::size_t payload = std::min<std::size_t>(1024, c.size - (b - 1) * 1024);
            EXPECT_EQ(out.substr(3, payload), std::string(payload, '\x5a'));
            EXPECT_EQ(out.substr(3 + payload, 1024 - payload),
                      std::string(1024 - payload, '\0'));  // never 0x1A
            out = Receive(std::string(1, ACK));
        }
        // The EOT waits out a short pause; a C in it (a receiver asking for the next block
        // after acknowledging block 0) is not taken as the reply to the EOT.
        EXPECT_EQ(out, "") << c.size;
        EXPECT_EQ(Receive("C"), "") << c.size;
        EXPECT_EQ(AfterEotPause(), std::string(1, EOT)) << c.size;
        EXPECT_EQ(listener->position, c.size);
        out = Receive(std::string(1, NAK));
        EXPECT_EQ(out.substr(0, 6), std::string(6, EOT));
        EXPECT_EQ(out.substr(6), std::string("\x01\x00\xff", 3) + std::string(130, '\0'));
        Receive("C");
        EXPECT_EQ(Results(), std::vector<int>{0}) << c.size;
        listener->results.clear();
    }
}

TEST_F(SenderTest, BlockNumbersWrapAndResendsRepeatTheBlock) {
    source.data.assign(300 * 1024, 'q');
    Start();
    std::string out = AckBlockZero();
    for (int b = 1; b <= 300; ++b) {
        ASSERT_EQ(out.size(), 1029u);
        ASSERT_EQ(static_cast<std::uint8_t>(out[1]), b & 0xFF);
        ASSERT_EQ(static_cast<std::uint8_t>(out[2]), 255 - (b & 0xFF));
        if (b == 7) {
            EXPECT_EQ(Receive(std::string(1, NAK)), out);  // NAK: the same block again
            EXPECT_EQ(Receive("C"), "");                   // C while awaiting an ACK: nothing
            link->loop.RunFor(10000);                      // silence: resent after 10 s
            EXPECT_EQ(link->Take(), out);
        }
        out = Receive(std::string(1, ACK));
    }
    EXPECT_EQ(out + AfterEotPause(), std::string(1, EOT));
}

TEST_F(SenderTest, StartRequestsSurviveReset) {
    source.data = "abc";
    EXPECT_EQ(Receive("CC"), "");
    sender->Run(MachineEvent::Reset);
    EXPECT_EQ(Receive("C").size(), 133u);
}

TEST_F(SenderTest, BlockOneWaitsForTheCAfterBlockZero) {
    source.data = "abc";
    Start();
    // The C that follows the ACK of block 0 brings block 1 after a short pause (a receiver may
    // clear its input right after that C); a second C changes nothing.
    EXPECT_EQ(Receive(std::string(1, ACK)), "");
    EXPECT_EQ(Receive("C"), "");
    link->loop.RunFor(YmodemSender::kBlockOnePauseMs - 1);
    EXPECT_EQ(Receive("C"), "");
    link->loop.RunFor(1);
    EXPECT_EQ(link->Take().size(), 1029u);
    EXPECT_EQ(Receive("C"), "");

    // A receiver that never sends that C gets block 1 after a second all the same.
    SetUp();
    Start();
    EXPECT_EQ(Receive(std::string(1, ACK)), "");
    link->loop.RunFor(YmodemSender::kDataStartWaitMs - 1);
    EXPECT_EQ(link->Take(), "");
    link->loop.RunFor(1);
    EXPECT_EQ(link->Take().size(), 1029u);
}

TEST_F(SenderTest, EndingsAndCancels) {
    source.data = "abc";
    // Silence after the closing block: success after 2 s; a late ACK is ignored.
    Start();
    AckBlockZero();
    Receive(std::string(1, ACK));
    AfterEotPause();
    Receive(std::string(1, NAK));
    Receive(std::string(1, ACK));
    EXPECT_TRUE(Results().empty());
    link->loop.RunFor(2000);
    EXPECT_EQ(Results(), std::vector<int>{0});

    // CAN before block 0 is acknowledged, while waiting for the C, in the pause after it, and
    // during the data blocks. Receivers send CAN twice: the transfer still has one result.
    const struct {
        std::string before;
        bool pauseOver;
    } cancels[] = {{"", false},
                   {"\x06", false},
                   {"\x06"
                    "C",
                    false},
                   {"\x06"
                    "C",
                    true}};
    for (const auto& c : cancels) {
        SetUp();
        source.data.assign(3000, 'z');
        Start();
        Receive(c.before);
        if (c.pauseOver) link->loop.RunFor(YmodemSender::kBlockOnePauseMs);
        Receive(std::string(2, CAN));
        EXPECT_EQ(Results(), std::vector<int>{2}) << c.before.size() << c.pauseOver;
        EXPECT_EQ(sender->State(), YmodemSender::AwaitStart) << c.before.size();
    }
}

// This side gives up (the run is stopped): the receiver hears CAN CAN, and nothing more goes
// out whatever it answers or however long it waits; the canceler knows the result, so none is
// posted. A new transfer after the hand-over runs as usual.
TEST_F(SenderTest, CancelOnThisSideSendsCanCanAndThenNothing) {
    const struct {
        const char* when;
        std::function<void(SenderTest&)> reach;
    } moments[] = {
        {"waiting for the receiver", [](SenderTest& t) { t.Receive("C"); }},
        {"block 0 sent", [](SenderTest& t) { t.Start(); }},
        {"data blocks under way",
         [](SenderTest& t) {
             t.Start();
             t.AckBlockZero();
             t.Receive(std::string(1, ACK));
         }},
    };
    for (const auto& m : moments) {
        SetUp();
        source.data.assign(3000, 'z');
        m.reach(*this);
        link->Take();
        sender->Cancel();
        EXPECT_EQ(link->Take(), std::string(2, CAN)) << m.when;
        EXPECT_EQ(Receive(std::string(1, ACK) + "CCC" + std::string(2, CAN)), "") << m.when;
        link->loop.RunFor(YmodemSender::kStartGiveUpMs + 1000);
        EXPECT_EQ(link->Take(), "") << m.when;
        EXPECT_TRUE(Results().empty()) << m.when;
        sender->Run(MachineEvent::Reset);
        EXPECT_EQ(Start().size(), 133u) << m.when;
    }
}

TEST_F(SenderTest, FailuresEndTheTransferInsteadOfStalling) {
    source.data = "abc";
    source.failSeek = true;
    Start();
    AckBlockZero();
    EXPECT_EQ(Results(), std::vector<int>{2});
    EXPECT_EQ(listener->sourceFailures, 1);

    SetUp();  // a receiver that never asks
    sender->Run(MachineEvent::DataAvailable);
    link->loop.RunFor(59000);
    EXPECT_TRUE(Results().empty());
    link->loop.RunFor(11000);
    EXPECT_EQ(Results(), std::vector<int>{2});
}

}  // namespace
}  // namespace tw
