// The console's control events: the system calls the handler on a thread of its own; the
// request reaches the run on the loop's thread, named as Windows names it, with the exit
// status of a Ctrl+C. A handler's exception leaves the loop's Run() rather than the system's
// dispatch.
#include "base/stop_requests_win32.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <thread>

namespace tw {
namespace {

TEST(ConsoleStops, AControlEventReachesTheLoopOnItsThread) {
    const struct {
        DWORD event;
        const wchar_t* name;
    } cases[] = {{CTRL_C_EVENT, L"CTRL_C_EVENT"}, {CTRL_BREAK_EVENT, L"CTRL_BREAK_EVENT"}};
    for (const auto& c : cases) {
        Win32Loop loop;
        ConsoleStops stops(loop);
        std::optional<StopRequest> heard;
        std::thread::id heardOn;
        stops.Listen([&](const StopRequest& request) {
            heard = request;
            heardOn = std::this_thread::get_id();
            loop.Quit(7);
        });
        BOOL handled = FALSE;
        std::thread system([&] { handled = OnConsoleControl(c.event); });
        system.join();
        EXPECT_TRUE(handled);
        EXPECT_EQ(loop.Run(), 7);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->name, c.name);
        EXPECT_EQ(heard->exitCode, static_cast<int>(kControlCExit));
        EXPECT_EQ(heardOn, std::this_thread::get_id());
    }
    // Logging off and shutting down are left to the system.
    EXPECT_FALSE(OnConsoleControl(CTRL_LOGOFF_EVENT));
}

TEST(Win32LoopTest, AHandlersExceptionLeavesRun) {
    struct Throwing : EventSink {
        void OnTimer(unsigned) override {}
        void OnMessage(unsigned, std::uintptr_t, std::intptr_t) override { throw std::bad_alloc(); }
    } sink;
    Win32Loop loop;
    loop.SetSink(&sink);
    loop.PostMsg(kMsgUser, 0, 0);
    EXPECT_THROW(loop.Run(), std::bad_alloc);
}

}  // namespace
}  // namespace tw
