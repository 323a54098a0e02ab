/*
 * Tests the wire trace. FormatTraceBytes and FormatTraceLine render bytes and timed lines.
 * TracedSerialSystem and TracedSerialPort wrap a SerialSystem and a SerialPort, and append opens,
 * writes, non-empty reads and closes to a file through a shared WireTrace. FakeSystem and FakePort
 * take the platform's place, and a clock lambda lets each test set the time of every event.
 * WithWireTrace hands back the system unwrapped when no file name is given or the file cannot be
 * opened.
 */
#include "serial/wire_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tw {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const std::string& s) {
    // reinterpret_cast lets a std::string carry any bytes, including NUL when it is built with an
    // explicit length.
    return FormatTraceBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(WireTraceFormatTest, TextControlNamesAndHex) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"NIMRA_ID_STR\r\n", "NIMRA_ID_STR<CR><LF>"},
        {std::string("\x01\x00\xFF", 3), "<SOH><NUL><0xFF>"},
        {"\x02\x04\x06\x15\x18\x1B\x7F", "<STX><EOT><ACK><NAK><CAN><ESC><DEL>"},
        {"a<b>", "a<0x3C>b>"},  // a literal '<' cannot pass for a name
        {"\x80\xC3\xA9", "<0x80><0xC3><0xA9>"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Bytes(c.bytes), c.text);
    // The time is right-aligned in eight columns, then comes the direction, then the bytes; empty
    // byte text drops the trailing space.
    EXPECT_EQ(FormatTraceLine(1234, "TX", "1"), "    1234 TX 1");
    EXPECT_EQ(FormatTraceLine(0, "--", ""), "       0 --");
}

class FakePort : public SerialPort {
  public:
    std::string pending;
    bool failWrites = false;
    // A write reports the inverse of failWrites and stores nothing.
    bool Write(const std::uint8_t*, std::size_t) override { return !failWrites; }
    // Each read moves up to capacity bytes from the front of pending. A 3-byte buffer therefore
    // splits the five pending bytes across two reads.
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        *got = std::min(capacity, pending.size());
        std::memcpy(buffer, pending.data(), *got);
        pending.erase(0, *got);
        return true;
    }
    bool QueryQueues(std::uint32_t* in, std::uint32_t* out) override {
        *in = static_cast<std::uint32_t>(pending.size());
        *out = 0;
        return true;
    }
    // A fixed value lets the test see that the traced port forwards InputSource.
    std::intptr_t InputSource() const override { return 42; }
};

class FakeSystem : public SerialSystem {
  public:
    FakePort* last = nullptr;
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        // Only the path "missing" fails, with the not-found code and no detail.
        if (path == L"missing") {
            error->code = kPortErrorNotFound;
            return nullptr;
        }
        auto port = std::make_unique<FakePort>();
        port->pending = "\x06OK\r\n";
        last = port.get();
        return port;
    }
    std::wstring DevicePath(const std::wstring& name) const override { return L"dev:" + name; }
    std::vector<std::wstring> EnumeratePorts() override { return {L"A", L"B"}; }
    StPortFound FindStVirtualComPort(const std::wstring*) override { return StPortFound::Wanted; }
};

std::string ReadAll(const fs::path& path) {
    // Read in binary so the newlines are compared exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WireTraceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ =
            fs::temp_directory_path() /
            ("tw_trace_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
        fs::remove(path_);
    }
    void TearDown() override { fs::remove(path_); }
    fs::path path_;
};

TEST_F(WireTraceFileTest, RecordsBothDirectionsWithTimes) {
    std::uint64_t now = 5000;
    // The clock captures now by reference, so each assignment below sets the time of the next
    // traced event. In the file, 5000 shows as 0 and 5012 as 12.
    auto trace = std::make_shared<WireTrace>(path_, [&] { return now; });
    ASSERT_TRUE(trace->Ok());
    TracedSerialSystem system(std::make_unique<FakeSystem>(), trace);

    PortOpenError error;
    // A failed open is traced too, with its error code in parentheses.
    EXPECT_EQ(system.Open(L"missing", &error), nullptr);
    EXPECT_EQ(error.code, kPortErrorNotFound);

    now = 5012;
    std::unique_ptr<SerialPort> port = system.Open(L"/dev/ttyACM0", &error);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->InputSource(), 42);
    const std::uint8_t frame[] = {0x01, 'R', 'D', '\r'};
    now = 5020;
    EXPECT_TRUE(port->Write(frame, sizeof frame));
    std::uint8_t buffer[16];
    std::size_t got = 0;
    now = 5031;
    // The 3-byte read takes <ACK>OK and the next read takes <CR><LF>; each non-empty read becomes
    // its own RX line.
    EXPECT_TRUE(port->Read(buffer, 3, &got));
    EXPECT_EQ(got, 3u);
    EXPECT_TRUE(port->Read(buffer, sizeof buffer, &got));
    EXPECT_TRUE(port->Read(buffer, sizeof buffer, &got));  // empty: not recorded
    EXPECT_EQ(got, 0u);
    std::uint32_t in = 9, out = 9;
    // QueryQueues passes through, overwrites the 9s with the fake's counts and records nothing.
    EXPECT_TRUE(port->QueryQueues(&in, &out));
    EXPECT_EQ(in, 0u);
    now = 5040;
    // Destroying the traced port writes the close line at the current time.
    port.reset();

    EXPECT_EQ(ReadAll(path_),
              "       0 -- open missing failed (2)\n"
              "      12 -- open /dev/ttyACM0\n"
              "      20 TX <SOH>RD<CR>\n"
              "      31 RX <ACK>OK\n"
              "      31 RX <CR><LF>\n"
              "      40 -- close\n");

    // Everything but opening goes straight through.
    EXPECT_EQ(system.DevicePath(L"x"), L"dev:x");
    EXPECT_EQ(system.EnumeratePorts().size(), 2u);
    EXPECT_EQ(system.FindStVirtualComPort(nullptr), StPortFound::Wanted);
}

TEST_F(WireTraceFileTest, FailedWriteIsMarkedAndTraceAppends) {
    // The earlier line survives because the trace appends to an existing file.
    std::ofstream(path_, std::ios::binary) << "earlier run\n";
    auto trace = std::make_shared<WireTrace>(path_, [] { return std::uint64_t{7}; });
    auto inner = std::make_unique<FakePort>();
    inner->failWrites = true;
    // A port can be wrapped on its own, without a traced system; then no open line is written.
    TracedSerialPort port(std::move(inner), trace);
    const std::uint8_t key = '0';
    EXPECT_FALSE(port.Write(&key, 1));
    // A failed write still records its bytes, marked as failed.
    EXPECT_EQ(ReadAll(path_), "earlier run\n       0 TX 0 (failed)\n");
}

TEST_F(WireTraceFileTest, OffUnlessAFileCanBeOpened) {
    // A null name and an empty name both turn tracing off, and the same pointer comes back
    // unwrapped.
    for (const char* off : {static_cast<const char*>(nullptr), ""}) {
        auto inner = std::make_unique<FakeSystem>();
        SerialSystem* raw = inner.get();
        EXPECT_EQ(WithWireTrace(std::move(inner), off).get(), raw);
    }
    // The parent directories of this path do not exist, so the file cannot be created and tracing
    // stays off.
    std::string unwritable = (path_ / "no" / "such" / "dir").string();
    auto inner = std::make_unique<FakeSystem>();
    SerialSystem* raw = inner.get();
    EXPECT_EQ(WithWireTrace(std::move(inner), unwritable.c_str()).get(), raw);

    std::string good = path_.string();
    auto traced = WithWireTrace(std::make_unique<FakeSystem>(), good.c_str());
    // Only a path that can be opened gives a TracedSerialSystem wrapper.
    EXPECT_NE(dynamic_cast<TracedSerialSystem*>(traced.get()), nullptr);
}

}  // namespace
}  // namespace tw
