/*
 * Tests the virtual event loop the other tests run on, and the printf-like Format with the text
 * conversions. The loop tests cover timer order in virtual time, sent versus posted messages, the
 * quit code, Sleep advancing the clock without firing timers, and Run returning when idle.
 * Recorder writes each timer as "T<id>@<time>" and each message as "M<msg>.<w>", so one string
 * shows the order of everything.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text_format.h"
#include "base/virtual_loop.h"

namespace tw {
namespace {

struct Recorder : EventSink {
    EventLoop* loop = nullptr;
    std::string log;
    std::function<void(unsigned)> onTimer;
    void OnTimer(unsigned id) override {
        log.append("T")
            .append(std::to_string(id))
            .append("@")
            .append(std::to_string(loop->NowMs()))
            .append(" ");
        if (onTimer) onTimer(id);
    }
    void OnMessage(unsigned msg, std::uintptr_t w, std::intptr_t) override {
        log.append("M")
            .append(std::to_string(msg))
            .append(".")
            .append(std::to_string(w))
            .append(" ");
    }
};

// Trace: timer 1, restarted with period 150, fires at 150 and 300; timer 2 fires at 250. At 300
// the sent message 9 is handled at once, then the posted 7.1 and 7.2 in order. Timer 1 is killed,
// so nothing fires at 450, and timer 2 at 500 quits with 42.
TEST(VirtualLoopTest, TimersPostedMessagesAndQuit) {
    VirtualLoop loop;
    Recorder r;
    r.loop = &loop;
    loop.SetSink(&r);
    loop.SetTimer(1, 100);
    loop.SetTimer(2, 250);
    loop.SetTimer(1, 150);  // restart replaces the period
    r.onTimer = [&](unsigned id) {
        if (id == 1 && loop.NowMs() == 300) {
            loop.PostMsg(7, 1, 0);
            loop.PostMsg(7, 2, 0);
            loop.SendMsg(9, 0, 0);  // at once, before the posted ones
            loop.KillTimer(1);
            loop.KillTimer(1);  // idempotent
        }
        if (id == 2 && loop.NowMs() == 500) loop.Quit(42);
    };
    EXPECT_EQ(loop.Run(), 42);
    EXPECT_EQ(r.log, "T1@150 T2@250 T1@300 M9.0 M7.1 M7.2 T2@500 ");
}

// Sleep moves the clock to 5000 and runs the callback scheduled at 3000, but fires no timer. Timer
// 5 then fires once at 5000, with no catch-up for the periods slept through.
TEST(VirtualLoopTest, SleepRunsTheWorldButNotTimers) {
    VirtualLoop loop;
    Recorder r;
    r.loop = &loop;
    loop.SetSink(&r);
    std::string world;
    loop.Schedule(3000, [&] { world.append("reboot@").append(std::to_string(loop.NowMs())); });
    loop.SetTimer(5, 1000);
    loop.Sleep(5000);
    EXPECT_EQ(world, "reboot@3000");
    EXPECT_EQ(loop.NowMs(), 5000u);
    EXPECT_EQ(r.log, "");
    loop.RunFor(1);
    EXPECT_EQ(r.log, "T5@5000 ");
}

// Once nothing is left to do, Run returns kIdle with the clock at the last event, 10.
TEST(VirtualLoopTest, InputNotificationAndIdle) {
    VirtualLoop loop;
    int seen = 0;
    loop.WatchInput(3, [&] { ++seen; });
    loop.Schedule(10, [&] { loop.NotifyInput(); });
    EXPECT_EQ(loop.Run(), VirtualLoop::kIdle);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(loop.NowMs(), 10u);
}

TEST(FormatTest, PrintfSubset) {
    EXPECT_EQ(Format(L"%s (%lX): %s '%s'", L"Error", 5u, std::wstring(L"Unable to open"), "COM5"),
              L"Error (5): Unable to open 'COM5'");
    EXPECT_EQ(Format(L"0x%04X %02X %u %d %c%%", 0x2A, 0xF8, 7u, -3, L'q'), L"0x002A F8 7 -3 q%");
    EXPECT_EQ(Format(L"%-4s|%4s|%05d", L"a", L"b", 42), L"a   |   b|00042");
    // Shows the 32-bit wrap: -1 printed as unsigned.
    EXPECT_EQ(Format(L"%u", -1), L"4294967295");
    EXPECT_EQ(FromUtf8(ToUtf8(L"Fran\u00e7ais \u20ac")), L"Fran\u00e7ais \u20ac");
    // The literal is split so that "\xff" is not read together with "a" as one hex escape. The
    // invalid byte becomes U+FFFD, and the "a" survives.
    EXPECT_EQ(FromUtf8("\xff"
                       "a"),
              L"\ufffd"
              L"a");
    // Only the low byte of U+0142 is kept, giving 0x42.
    EXPECT_EQ(LowBytes(L"A\u0142"), std::string("A\x42"));
}

}  // namespace
}  // namespace tw
