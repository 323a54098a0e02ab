#include "serial/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tw {
namespace {

// A port that has what arrived and was not yet read; `failNext` fails its next read.
class ScriptedPort : public SerialPort {
  public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        *got = 0;
        if (std::exchange(failNext, false)) return false;
        *got = std::min(capacity, waiting.size());
        std::copy_n(waiting.begin(), *got, buffer);
        waiting.erase(0, *got);
        return true;
    }
    bool QueryQueues(std::uint32_t* in, std::uint32_t* out) override {
        *in = static_cast<std::uint32_t>(waiting.size());
        *out = 0;
        return true;
    }

    std::string waiting;
    bool failNext = false;
};

// Each delivery arrives ("FAIL": the port fails instead), then bytes are taken until the
// read-ahead has none, which "|" marks.
std::string Play(ReadAhead& ahead, ScriptedPort& port, const std::vector<std::string>& deliveries) {
    std::string taken;
    for (const std::string& delivery : deliveries) {
        if (delivery == "FAIL")
            port.failNext = true;
        else
            port.waiting += delivery;
        std::uint8_t b;
        while (ahead.Next(port, &b)) taken += static_cast<char>(b);
        taken += '|';
    }
    return taken;
}

TEST(ReadAheadTest, EveryByteOnceInOrder) {
    const std::string big(ReadAhead::kCapacity + 10, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> deliveries;
        std::string taken;
    } cases[] = {
        {"two replies in one delivery", {"#00A!#00B!\r\n"}, "#00A!#00B!\r\n|"},
        {"a reply cut across deliveries", {"#00", "A!#0", "0B!"}, "#00|A!#0|0B!|"},
        {"receiver bytes together", {"CCC\6C"}, "CCC\6C|"},
        {"more than the buffer holds", {big + "!"}, big + "!|"},
        {"a failed read, then the next", {"ab", "FAIL", "cd"}, "ab||cd|"},
    };
    for (const Case& c : cases) {
        ScriptedPort port;
        ReadAhead ahead;
        EXPECT_EQ(Play(ahead, port, c.deliveries), c.taken) << c.what;
        EXPECT_EQ(ahead.Held(), 0u) << c.what;
    }
}

TEST(ReadAheadTest, ReadingGoesOnAfterTheClosedPortsBytesAreDropped) {
    ScriptedPort port;
    port.waiting = "ABC";
    ReadAhead ahead;
    std::uint8_t b = 0;
    ASSERT_TRUE(ahead.Next(port, &b));
    EXPECT_EQ(b, 'A');
    ASSERT_TRUE(ahead.Next(port, &b));
    EXPECT_EQ(b, 'B');
    // The port is closed: what was read of it goes with it; the next read starts afresh.
    ahead.Clear();
    EXPECT_EQ(ahead.Held(), 0u);
    port.waiting = "D";
    ASSERT_TRUE(ahead.Next(port, &b));
    EXPECT_EQ(b, 'D');
}

}  // namespace
}  // namespace tw
