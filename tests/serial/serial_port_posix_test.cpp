/*
 * Tests the POSIX serial port against a pseudo-terminal and checks how open failures are reported.
 * PtyTest opens a pty pair and keeps only the master. The port under test opens the device side by
 * its name, and the test plays the far end through the master. The tests cover the line settings,
 * byte transparency, a long write against a draining reader, a refused second open and a vanished
 * device. The rest need no pty: errno mapping, permission advice, ModemManager detection under a
 * fake root, and extra ports named in an environment variable.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text_format.h"
#include "serial/platform_serial.h"
#include "serial/serial_posix.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

// A pseudo-terminal pair: the port opens the device side by path, the test plays the
// controller on the master side.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int slave = -1;
        char name[128] = {};
        // The slave is closed at once, so the port under test holds the only device-side
        // descriptor. The name is what it opens.
        ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        path_ = FromUtf8(name);
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        system_ = MakePlatformSerial();
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
    }

    // A failed open records a test failure with the error detail and returns null, so callers
    // still assert on the result.
    std::unique_ptr<SerialPort> OpenPort() {
        PortOpenError error;
        auto port = system_->Open(path_, &error);
        EXPECT_NE(port, nullptr) << ToUtf8(error.detail);
        return port;
    }

    // Waits (at most 2 s) until `count` bytes are waiting at the port.
    static bool WaitForInput(SerialPort& port, std::uint32_t count) {
        // Polls QueryQueues and sleeps in poll on the port's descriptor for at most 20 ms between
        // checks. A failed query ends the wait with false at once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::uint32_t in = 0, out = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!port.QueryQueues(&in, &out)) return false;
            if (in >= count) return true;
            pollfd p{static_cast<int>(port.InputSource()), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        return false;
    }

    // Stops when count bytes are in, when 2 s pass with nothing new, or on a read error or end of
    // file. A short result therefore means the port sent less, and the test never hangs.
    std::string ReadMaster(std::size_t count) {
        std::string data;
        while (data.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            char buffer[4096];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        return data;
    }

    int master_ = -1;
    std::wstring path_;
    std::unique_ptr<SerialSystem> system_;
};

TEST_F(PtyTest, ConfiguresARawLineAndCarriesBytesBothWays) {
    auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    ASSERT_GE(port->InputSource(), 0);

    // Reads the settings back from the port's own descriptor: 115200 baud both ways, 8 data bits,
    // no parity, one stop bit, no flow control, no CR translation, no canonical mode, echo or
    // signals, and no output processing.
    termios tio{};
    ASSERT_EQ(::tcgetattr(static_cast<int>(port->InputSource()), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // VMIN and VTIME both 0 make a read return at once with whatever is waiting, which the empty
    // read below relies on.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // Every byte value goes out unchanged.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_TRUE(port->Write(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
    EXPECT_EQ(ReadMaster(all.size()), all);

    // Nothing waiting: success with no bytes, at once.
    std::uint8_t buffer[512];
    // got starts at 99 so the check shows Read set it to 0 rather than leaving it alone.
    std::size_t got = 99;
    EXPECT_TRUE(port->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(::write(master_, all.data(), all.size()), 256);
    ASSERT_TRUE(WaitForInput(*port, 256));
    // out starts at 1 so its check shows that QueryQueues wrote it.
    std::uint32_t in = 0, out = 1;
    EXPECT_TRUE(port->QueryQueues(&in, &out));
    EXPECT_EQ(in, 256u);
    EXPECT_EQ(out, 0u);
    std::string received;
    // Reads at most 100 bytes at a time, so the 256 bytes take at least three reads. The loop ends
    // at the first read that returns nothing.
    while (port->Read(buffer, 100, &got) && got > 0) {
        received.append(reinterpret_cast<char*>(buffer), got);
    }
    EXPECT_EQ(received, all);
    EXPECT_TRUE(port->QueryQueues(&in, &out));
    EXPECT_EQ(in, 0u);
}

TEST_F(PtyTest, LongWriteGoesOutWholeWhileTheOtherSideDrains) {
    auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    // Far more than the pty buffers, so the write meets a full buffer and must wait.
    std::string big(300 * 1024, '\0');
    // The pattern varies with the position, so a lost, repeated or reordered chunk makes the
    // comparison fail.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    std::string drained;
    // The master is drained on another thread; with nobody reading, the pty buffer fills and
    // Write, running on this thread, could never finish.
    std::thread reader([&] { drained = ReadMaster(big.size()); });
    EXPECT_TRUE(port->Write(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()));
    reader.join();
    // EXPECT_TRUE on == keeps a failure message to the two sizes instead of printing 300 KiB of
    // data.
    EXPECT_TRUE(drained == big) << drained.size() << " of " << big.size() << " bytes";
}

TEST_F(PtyTest, SecondOpenIsRefusedUntilTheFirstCloses) {
    auto first = OpenPort();
    ASSERT_NE(first, nullptr);
    PortOpenError error;
    // While the first port is held, a second open of the same path fails as access denied. Its
    // detail names the path and says the port is in use.
    EXPECT_EQ(system_->Open(path_, &error), nullptr);
    EXPECT_EQ(error.code, kPortErrorAccessDenied);
    EXPECT_TRUE(Contains(error.detail, L"in use")) << ToUtf8(error.detail);
    EXPECT_TRUE(Contains(error.detail, path_.c_str()));
    first.reset();
    EXPECT_NE(OpenPort(), nullptr);
}

TEST_F(PtyTest, VanishedDeviceFailsInsteadOfLookingIdle) {
    auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    ::close(master_);
    // With the master gone the device side is hung up. Queue queries, writes and reads must all
    // report failure.
    master_ = -1;

    std::uint32_t in = 0, out = 0;
    EXPECT_FALSE(port->QueryQueues(&in, &out));
    const std::uint8_t byte = 'x';
    EXPECT_FALSE(port->Write(&byte, 1));
    // An empty successful read here would let a reader waiting on the descriptor spin.
    std::uint8_t buffer[16];
    std::size_t got = 99;
    EXPECT_FALSE(port->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
}

TEST(PosixSerialOpenTest, OpenFailuresCarryTheirCodes) {
    auto system = MakePlatformSerial();
    fs::path dir = fs::temp_directory_path() / "tw_serial_open_test";
    fs::create_directories(dir);
    // A regular file exists but is no terminal, and the directory itself is refused the same way.
    std::ofstream(dir / "plain") << "not a tty";
    struct Case {
        fs::path path;
        std::uint32_t code;
        PortFailure failure;
    } cases[] = {
        {dir / "missing", kPortErrorNotFound, PortFailure::NotFound},
        {dir / "plain", kPortErrorGeneral, PortFailure::NotATerminal},
        {dir, kPortErrorGeneral, PortFailure::NotATerminal},
    };
    for (const Case& c : cases) {
        PortOpenError error;
        EXPECT_EQ(system->Open(FromUtf8(c.path.string()), &error), nullptr) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path;
        EXPECT_EQ(error.failure, c.failure) << c.path;
        EXPECT_FALSE(error.detail.empty());
    }
    fs::remove_all(dir);
}

TEST(PosixSerialOpenTest, ErrnoMapping) {
    const std::wstring path = L"/dev/ttyACM0";
    struct Case {
        int err;
        std::uint32_t code;
        PortFailure failure;
        const wchar_t* mentions;
    } cases[] = {
        {ENOENT, kPortErrorNotFound, PortFailure::NotFound, L"/dev/ttyACM0"},
        {ENXIO, kPortErrorNotFound, PortFailure::NotFound, L"/dev/ttyACM0"},
        {EACCES, kPortErrorAccessDenied, PortFailure::PermissionDenied, L"dialout"},
        {EPERM, kPortErrorAccessDenied, PortFailure::PermissionDenied, L"dialout"},
        {EBUSY, kPortErrorAccessDenied, PortFailure::Busy, L"in use"},
        {ENOTTY, kPortErrorGeneral, PortFailure::NotATerminal, L"not a serial port"},
        {EIO, kPortErrorGeneral, PortFailure::Other, L"Input/output error"},
    };
    for (const Case& c : cases) {
        // Maps an errno without opening anything. The third argument reaches the permission text,
        // as the next test shows.
        PortOpenError error = OpenErrorFromErrno(c.err, path, false);
        EXPECT_EQ(error.code, c.code) << c.err;
        EXPECT_EQ(error.failure, c.failure) << c.err;
        EXPECT_TRUE(Contains(error.detail, c.mentions)) << ToUtf8(error.detail);
    }
}

TEST(PosixSerialOpenTest, PermissionAdvice) {
    // The advice names the device, the dialout group, the usermod command, logging out and in, and
    // a udev rules file. It mentions ModemManager only when the flag is true.
    std::wstring plain = PermissionDeniedDetail(L"/dev/ttyACM3", false);
    for (const wchar_t* part :
         {L"/dev/ttyACM3", L"\"dialout\"", L"sudo usermod -aG dialout $USER",
          L"log out and in again", L"60-tarnwick.rules", L"/etc/udev/rules.d/"}) {
        EXPECT_TRUE(Contains(plain, part)) << ToUtf8(part);
    }
    EXPECT_FALSE(Contains(plain, L"ModemManager"));
    std::wstring withModemManager = PermissionDeniedDetail(L"/dev/ttyACM3", true);
    EXPECT_TRUE(Contains(withModemManager, L"ModemManager"));
    EXPECT_EQ(OpenErrorFromErrno(EACCES, L"/dev/ttyACM3", true).detail, withModemManager);
}

TEST(PosixSerialOpenTest, ModemManagerDetection) {
    fs::path root = fs::temp_directory_path() / "tw_mm_root";
    fs::remove_all(root);
    fs::create_directories(root / "proc" / "17");
    fs::create_directories(root / "proc" / "self");
    std::ofstream(root / "proc" / "17" / "comm") << "bash\n";
    std::ofstream(root / "proc" / "self" / "comm") << "ModemManager\n";  // not a process id
    EXPECT_FALSE(ModemManagerRunning(root.string()));

    fs::create_directories(root / "proc" / "812");
    std::ofstream(root / "proc" / "812" / "comm") << "ModemManager\n";
    EXPECT_TRUE(ModemManagerRunning(root.string()));

    fs::remove_all(root / "proc");
    EXPECT_FALSE(ModemManagerRunning(root.string()));
    fs::create_directories(root / "run" / "ModemManager");
    EXPECT_TRUE(ModemManagerRunning(root.string()));
    fs::remove_all(root);
}

TEST_F(PtyTest, ExtraPortsFromTheEnvironmentAreListedWhileTheyExist) {
    std::string pty = ToUtf8(path_);
    // A colon-separated list: a path that does not exist, an empty entry, the pty, and a trailing
    // empty entry.
    std::string value = "/nonexistent/ttySim::" + pty + ":";
    ASSERT_EQ(::setenv(kExtraPortsVariable, value.c_str(), 1), 0);
    // The variable is removed right after enumeration so it cannot reach other tests. Only the
    // existing pty is listed, last, and DevicePath keeps its full path as given.
    std::vector<std::wstring> ports = system_->EnumeratePorts();
    ::unsetenv(kExtraPortsVariable);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.back(), path_);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), L"/nonexistent/ttySim"), 0);
    EXPECT_EQ(system_->DevicePath(ports.back()), path_);
}

}  // namespace
}  // namespace tw
