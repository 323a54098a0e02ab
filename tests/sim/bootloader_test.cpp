// Restarts, bootloader menus and the YMODEM receiver, on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>

#include "sim_bench.h"

namespace sim::test {
namespace {

// The YMODEM control bytes as one-character strings, so expected replies can be built by
// concatenation.
const std::string kSoh(1, '\x01'), kEot(1, '\x04'), kAck(1, '\x06'), kNak(1, '\x15'),
    kCan(1, '\x18');

// Builds a YMODEM block: start byte 0x01 for a 128-byte block and 0x02 for any other size, the
// number and its complement (block 1 gives 1 and 254), the payload zero-padded or cut to size,
// then the CRC high byte first.
std::string Block(std::uint8_t number, const std::string& payload, std::size_t size) {
    std::string data = payload;
    data.resize(size, '\0');
    // The CRC covers the padded data only, not the start byte or the block numbers.
    const std::uint16_t crc =
        Crc16(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    std::string b(1, size == 128 ? '\x01' : '\x02');
    b += static_cast<char>(number);
    b += static_cast<char>(255 - number);
    b += data;
    b += static_cast<char>(crc >> 8);
    b += static_cast<char>(crc & 0xFF);
    return b;
}

std::string Header(const std::string& name, std::size_t size) {
    // Block 0 carries the name, a NUL and the size in decimal; "fw.bin" of 1500 bytes gives
    // "fw.bin\0" "1500", zero-padded to 128 bytes.
    return Block(0, name + std::string(1, '\0') + std::to_string(size), 128);
}

std::string Content(std::size_t n) {
    std::string s(n, '\0');
    // A repeating pattern (3, 10, 17, …) rather than zeros, so a dropped, repeated or misplaced
    // byte changes the comparison.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

Profile AutobootProfile() {
    Profile p;
    p.start = Program::Autobootloader;
    return p;
}

TEST(SimReceiver, CrcIsXmodem) {
    const char* check = "123456789";
    // "123456789" is the standard check string; 0x31C3 is the CRC-16/XMODEM check value.
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check), 9), 0x31C3);
}

// What the product sends: three `C` awaited, block 0, 1 KiB blocks padded with zeros, EOT,
// six more EOT after the NAK, and the empty closing block.
TEST(SimReceiver, TakesAFileAsTheProductSendsIt) {
    Bench bench(AutobootProfile());
    // Key "1" in the autoboot menu answers with the prompt for a file.
    EXPECT_EQ(bench.Exchange("1", 10), "A2002\r\n");
    bench.loop.RunFor(3000);
    EXPECT_EQ(bench.Read(), "CCC");
    const std::string content = Content(1500);
    // 1500 bytes need two 1 KiB blocks; the second holds the last 476 bytes and is zero-padded,
    // yet the stored file must match the declared size.
    EXPECT_EQ(bench.Exchange(Header("fw.bin", 1500)), kAck + "C");
    EXPECT_EQ(bench.Exchange(Block(1, content.substr(0, 1024), 1024)), kAck);
    EXPECT_EQ(bench.Exchange(Block(2, content.substr(1024), 1024)), kAck);
    // The first EOT is refused, and only the ones after it end the file.
    EXPECT_EQ(bench.Exchange(kEot), kNak);
    // Six more EOTs and the empty block 0 arrive in one delivery; the reply is the ACK for the
    // EOT, a C asking for the next header, and the ACK that ends the session.
    EXPECT_EQ(bench.Exchange(std::string(6, '\x04') + Block(0, "", 128)), kAck + "C" + kAck);

    const Summary& s = bench.summary();
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "fw.bin");
    EXPECT_EQ(s.files[0].declaredSize, 1500u);
    EXPECT_EQ(std::string(s.files[0].data.begin(), s.files[0].data.end()), content);
    EXPECT_EQ(s.files[0].key, '1');
    EXPECT_EQ(s.files[0].program, Program::Autobootloader);
    EXPECT_TRUE(s.violations.empty()) << s.ToJson();
    // Back in the menu afterwards.
    EXPECT_EQ(bench.Exchange("7", 10), "ZIGBEE_DETECT_INTERNAL\r\n");
}

TEST(SimReceiver, ProtocolFaultsOfTheSenderAreRecorded) {
    struct Case {
        const char* what;
        std::string afterPrompt;  // sent right after "A2002", before any `C`
        bool waitForRequest;
        std::string reply;
    };
    std::string badCrc = Header("a.bin", 10);
    // Byte 10 lies inside block 0's data, so flipping one bit leaves the frame's length intact but
    // the CRC no longer matches.
    badCrc[10] ^= 1;
    // Only the first case is sent before any C was requested; it gets no reply at all, while the
    // others wait so that a C precedes the receiver's answer.
    const Case cases[] = {
        {"block 0 before it was asked for", Header("a.bin", 10), false, ""},
        {"bad CRC", badCrc, true, "C" + kNak},
        {"data block where block 0 is due", Block(1, "x", 128), true, "C" + kCan + kCan},
        {"block 0 without size", Block(0, "a.bin", 128), true, "C" + kCan + kCan},
    };
    for (const Case& c : cases) {
        Bench bench(AutobootProfile());
        bench.Exchange("3", 10);
        // One second is enough for the receiver to send its first C.
        if (c.waitForRequest) bench.loop.RunFor(1000);
        EXPECT_EQ(bench.Exchange(c.afterPrompt, 10), c.reply) << c.what;
        EXPECT_EQ(bench.summary().violations.size(), 1u) << c.what;
        EXPECT_TRUE(bench.summary().files.empty()) << c.what;
    }
}

TEST(SimReceiver, WrongBlockNumberCancels) {
    Bench bench(AutobootProfile());
    bench.Exchange("1", 1000);
    bench.Read();
    // A 3000-byte file keeps more blocks due, so the out-of-order block is judged mid-transfer.
    EXPECT_EQ(bench.Exchange(Header("a.bin", 3000)), kAck + "C");
    EXPECT_EQ(bench.Exchange(Block(1, "a", 1024)), kAck);
    EXPECT_EQ(bench.Exchange(Block(1, "a", 1024)), kAck);  // a repeat is acknowledged again
    // Skipping block 2 is a sequence error; the receiver sends two CANs and counts one canceled
    // transfer.
    EXPECT_EQ(bench.Exchange(Block(3, "c", 1024)), kCan + kCan);
    EXPECT_EQ(bench.summary().violations.size(), 1u);
    EXPECT_EQ(bench.summary().canceledTransfers, 1u);
}

TEST(SimReceiver, CancelFaultAndDroppedByte) {
    {
        Profile p = AutobootProfile();
        // The fault lets one block through; the next is answered with two CANs, and the menu takes
        // keys again afterwards.
        p.faults.cancelAfterBlocks = 1;
        Bench bench(p);
        bench.Exchange("1", 1000);
        bench.Read();
        bench.Exchange(Header("a.bin", 3000));
        EXPECT_EQ(bench.Exchange(Block(1, "a", 1024)), kAck);
        EXPECT_EQ(bench.Exchange(Block(2, "b", 1024)), kCan + kCan);
        EXPECT_EQ(bench.Exchange("7", 10), "ZIGBEE_DETECT_INTERNAL\r\n");
    }
    {
        // The 200th byte of the transfer (inside block 1) is lost: the block stays short, is
        // rejected after the character time-out, and its resend is taken.
        Profile p = AutobootProfile();
        ByteFault drop;
        drop.atTransferByte = 200;
        p.faults.bytes.push_back(drop);
        Bench bench(p);
        bench.Exchange("1", 1000);
        bench.Read();
        const std::string header = Header("a.bin", 1024);
        EXPECT_EQ(bench.Exchange(header), kAck + "C");
        const std::string block = Block(1, Content(1024), 1024);
        // The NAK comes only when a full second has passed since the short block, at 1000 ms and
        // not at 999.
        EXPECT_EQ(bench.Exchange(block, 999), "");
        bench.loop.RunFor(1);
        EXPECT_EQ(bench.Read(), kNak);
        EXPECT_EQ(bench.Exchange(block), kAck);
        // The first EOT is NAKed and the second ACKed, followed by a C asking for the next header.
        EXPECT_EQ(bench.Exchange(kEot + kEot), kNak + kAck + "C");
        ASSERT_EQ(bench.summary().files.size(), 1u);
        EXPECT_EQ(bench.summary().files[0].data.size(), 1024u);
    }
}

TEST(SimRestart, PortVanishesAndComesBackWithTheAnnouncement) {
    Bench bench;
    EXPECT_EQ(bench.link->FindStVirtualComPort(nullptr), tw::StPortFound::Other);
    const std::wstring name = L"SIM";
    EXPECT_EQ(bench.link->FindStVirtualComPort(&name), tw::StPortFound::Wanted);
    EXPECT_EQ(bench.link->DevicePath(name), name);
    // A controller that has been running has nothing waiting at the first open.
    bench.loop.RunFor(500);
    EXPECT_EQ(bench.Read(), "");

    // After this frame the open port fails on write and the port is not listed; it returns only
    // after the 1500 ms wait.
    bench.Exchange("#000C0074B0FFFF28!", 10);
    std::uint8_t b = 0;
    EXPECT_FALSE(bench.port->Write(&b, 1));  // the open port broke
    bench.port.reset();
    EXPECT_FALSE(bench.Open());
    EXPECT_EQ(bench.lastError, tw::kPortErrorNotFound);
    EXPECT_TRUE(bench.link->EnumeratePorts().empty());

    bench.loop.RunFor(1500);
    ASSERT_TRUE(bench.Open());
    EXPECT_EQ(bench.link->EnumeratePorts(), std::vector<std::wstring>{L"SIM"});
    bench.loop.RunFor(100);
    // The reopened port delivers the bootloader's announcement and its prompt.
    EXPECT_EQ(bench.Read(), "BOOT2_ID_STR\r\nAutoboot (Revision 2.1.0)\r\nA2001\r\n");

    // "0" starts the application; this second restart also announces itself after the wait.
    bench.Exchange("0", 10);
    bench.port.reset();
    bench.loop.RunFor(1500);
    ASSERT_TRUE(bench.Open());
    bench.loop.RunFor(100);
    EXPECT_EQ(bench.Read(), "NIMRA_ID_STR\r\n");
    EXPECT_EQ(bench.summary().restarts, 2u);
    EXPECT_TRUE(bench.summary().violations.empty());
}

TEST(SimRestart, MinibootloaderPathAndSilentRestart) {
    Profile p;
    p.faults.silentAfterRestart = true;
    Bench bench(p);
    // With silentAfterRestart set, the restarted bootloader sends no announcement and ignores a
    // bare line end; only the key "2" brings a prompt.
    bench.Exchange("#000C0076B0FFFF2A!", 10);
    bench.port.reset();
    bench.loop.RunFor(1500);
    ASSERT_TRUE(bench.Open());
    EXPECT_EQ(bench.Exchange("", 1000), "");  // no announcement
    EXPECT_EQ(bench.link->controller().program(), Program::Minibootloader);
    EXPECT_EQ(bench.Exchange("\r", 10), "");
    EXPECT_EQ(bench.Exchange("2", 10), "A2002\r\n");
    EXPECT_TRUE(bench.summary().violations.empty());
}

// A menu that reads key by key takes the digits of a command frame as keys; one that reads
// lines takes the frame as one unexpected line.
TEST(SimMenu, KeyByKeyMenuTakesTheDigitsOfAFrame) {
    const std::string frame = "#000C0000207AFEF8!";
    // The same frame is tried on a line-reading menu and on a key-by-key one.
    for (bool keyByKey : {false, true}) {
        Profile p = AutobootProfile();
        p.keyByKeyMenu = keyByKey;
        Bench autoboot(p);
        autoboot.Exchange(frame, 10);
        // The first digit, "0", starts the application.
        EXPECT_EQ(autoboot.link->controller().restarting(), keyByKey);

        // The profile is reused with only the starting program changed.
        p.start = Program::Minibootloader;
        Bench miniboot(p);
        // Its "2" selects the bootloader component.
        EXPECT_EQ(miniboot.Exchange(frame, 10), keyByKey ? "A2002\r\n" : "");
        // Two CANs end the requested transfer, so more than a second passes without another C.
        EXPECT_EQ(miniboot.Exchange(kCan + kCan, 1100), "");  // canceled: no more requests
    }
}

TEST(SimLink, BaudOptionPacesBytes) {
    tw::VirtualLoop loop;
    LinkOptions o;
    // Each byte takes the line time of 115200 baud, so replies are paced rather than immediate.
    o.byteTimeNs = kByteTimeNs115200;
    InProcessLink link(loop, Profile{}, o);
    link.Start();
    tw::PortOpenError e;
    auto port = link.Open(L"SIM", &e);
    ASSERT_TRUE(port);
    const std::string frame = "#000C0000207AFEF8!";
    port->Write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
    // 18 bytes out and 24 back take about 3.6 ms on the line.
    loop.RunFor(3);
    std::uint32_t in = 0, out = 0;
    ASSERT_TRUE(port->QueryQueues(&in, &out));
    EXPECT_EQ(in, 0u);
    // By 5 ms all 24 reply bytes are in the input queue.
    loop.RunFor(2);
    ASSERT_TRUE(port->QueryQueues(&in, &out));
    EXPECT_EQ(in, 24u);
}

}  // namespace
}  // namespace sim::test
