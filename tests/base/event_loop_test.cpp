#include <gtest/gtest.h>

#include <string>

#include "base/shared_loop.h"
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

TEST(VirtualLoopTest, InputNotificationAndIdle) {
    VirtualLoop loop;
    int seen = 0;
    loop.WatchInput(3, [&] { ++seen; });
    loop.Schedule(10, [&] { loop.NotifyInput(); });
    EXPECT_EQ(loop.Run(), VirtualLoop::kIdle);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(loop.NowMs(), 10u);
}

// A poll that has nothing to see is passed over, and the clock, the other timers, the world
// and the poll's own phase (a late tick after a sleep sets it) stay as if every tick had fired,
// also for input that comes between two runs.
TEST(VirtualLoopTest, QuietTicksArePassedOverAsIfTheyHadFired) {
    const auto play = [](bool skipQuiet, int* pollTicks) {
        VirtualLoop loop;
        Recorder r;
        r.loop = &loop;
        loop.SetSink(&r);
        bool pending = false;
        std::string seen;
        const auto note = [&](const char* what) {
            seen.append(what).append("@").append(std::to_string(loop.NowMs())).append(" ");
        };
        r.onTimer = [&](unsigned id) {
            if (id == 5) {
                ++*pollTicks;
                if (pending) note("P");
                pending = false;
            }
            if (id == 9) {
                note("T9");
                if (loop.NowMs() == 1000)
                    loop.Sleep(1007);
                else if (loop.NowMs() == 2007)
                    loop.Sleep(503);
            }
        };
        if (skipQuiet) loop.SetQuietTimer(5, [&] { return !pending; });
        for (std::uint64_t at : {40u, 1500u, 2600u, 3600u, 4000u})
            loop.Schedule(at, [&] { pending = true; });
        loop.SetTimer(5, 15);
        loop.SetTimer(9, 1000);
        loop.RunFor(3000);
        pending = true;
        loop.RunFor(1010);  // ends on a poll tick
        note("end");
        return seen;
    };
    int everyTick = 0, quietSkipped = 0;
    const std::string expected = play(false, &everyTick);
    EXPECT_EQ(expected,
              "P@45 T9@1000 P@2007 T9@2007 P@2600 P@3005 T9@3007 P@3605 T9@4007 P@4010 end@4010 ");
    EXPECT_EQ(play(true, &quietSkipped), expected);
    EXPECT_LT(quietSkipped, 14) << quietSkipped;
    EXPECT_GT(everyTick, 150);
}

// Two parties on one loop use the same timer ids and messages without seeing each other's; one
// quitting leaves the other running, and the loop ends when both have quit.
TEST(SharedLoopTest, SlotsStayApartAndTheLoopEndsWithTheLast) {
    VirtualLoop loop;
    SharedLoop shared(loop);
    SharedLoop::Slot& a = shared.AddSlot();
    SharedLoop::Slot& b = shared.AddSlot();
    Recorder ra, rb;
    ra.loop = &a;
    rb.loop = &b;
    a.SetSink(&ra);
    b.SetSink(&rb);
    a.SetTimer(7, 100);
    b.SetTimer(7, 40);
    a.PostMsg(kMsgUser, 1, 0);
    b.PostMsg(kMsgUser, 2, 0);
    ra.onTimer = [&](unsigned) { a.Quit(3); };
    rb.onTimer = [&](unsigned) {
        if (b.NowMs() >= 200) b.Quit(0);
    };
    EXPECT_EQ(shared.Run(), 0);
    EXPECT_EQ(ra.log, "M1024.1 T7@100 ");
    EXPECT_EQ(rb.log, "M1024.2 T7@40 T7@80 T7@120 T7@160 T7@200 ");
    EXPECT_EQ(a.ExitCode(), 3);
    EXPECT_EQ(b.ExitCode(), 0);
    // Nothing reaches a slot that has quit.
    a.PostMsg(kMsgUser, 9, 0);
    a.SendMsg(kMsgUser, 9, 0);
    EXPECT_EQ(ra.log, "M1024.1 T7@100 ");
}

// Ports without a descriptor of their own share the loop's one input notification: every such
// slot hears it, and one that stops watching no longer does.
TEST(SharedLoopTest, InputNotificationReachesEveryWatchingSlot) {
    VirtualLoop loop;
    SharedLoop shared(loop);
    SharedLoop::Slot& a = shared.AddSlot();
    SharedLoop::Slot& b = shared.AddSlot();
    std::string heard;
    a.WatchInput(-1, [&] { heard += "a"; });
    b.WatchInput(-1, [&] { heard += "b"; });
    loop.Schedule(10, [&] { loop.NotifyInput(); });
    loop.Schedule(20, [&] {
        a.WatchInput(-1, nullptr);
        loop.NotifyInput();
    });
    loop.Schedule(30, [&] {
        a.Quit(0);
        b.Quit(0);
    });
    shared.Run();
    EXPECT_EQ(heard, "abb");
}

TEST(FormatTest, PrintfSubset) {
    EXPECT_EQ(Format(L"%s (%lX): %s '%s'", L"Error", 5u, std::wstring(L"Unable to open"), "COM5"),
              L"Error (5): Unable to open 'COM5'");
    EXPECT_EQ(Format(L"0x%04X %02X %u %d %c%%", 0x2A, 0xF8, 7u, -3, L'q'), L"0x002A F8 7 -3 q%");
    EXPECT_EQ(Format(L"%-4s|%4s|%05d", L"a", L"b", 42), L"a   |   b|00042");
    EXPECT_EQ(Format(L"%u", -1), L"4294967295");
    EXPECT_EQ(FromUtf8(ToUtf8(L"Fran\u00e7ais \u20ac")), L"Fran\u00e7ais \u20ac");
    EXPECT_EQ(FromUtf8("\xff"
                       "a"),
              L"\ufffd"
              L"a");
    EXPECT_EQ(LowBytes(L"A\u0142"), std::string("A\x42"));
}

// Text from a package reaches the console with no control character left to act on it.
TEST(FormatTest, PrintableShowsControlCharacters) {
    const struct {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {
        {L"Line\x1b[2J\x1b[HA", L"Line\\x1B[2J\\x1B[HA"},
        {L"\x1b]0;title\x07", L"\\x1B]0;title\\x07"},
        {L"a\tb\r\n", L"a\\x09b\\x0D\\x0A"},
        {L"\x7f\x80\x9b\x9f", L"\\x7F\\x80\\x9B\\x9F"},
        {L"MDL-03 5.2.0 \u00e9\u00a0\u20ac ~", L"MDL-03 5.2.0 \u00e9\u00a0\u20ac ~"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << ToUtf8(c.shown);
    EXPECT_EQ(Printable(std::wstring(L"a\0b", 3)), L"a\\x00b");
}

}  // namespace
}  // namespace tw
