// Signals: a listening run hears the first on its loop's thread, with 128 + its number as the
// exit code; a second one, or one nobody listens to, ends the process at once without leaving
// the temporary files; a reader that goes away no longer ends the process; nohup still works.
#include "base/stop_requests_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "backup_fixtures.h"
#include "base/log_output.h"
#include "base/poll_loop_posix.h"
#include "base/temp_files.h"

namespace tw {
namespace {

const struct {
    int signal;
    const wchar_t* name;
    int code;
} kSignals[] = {{SIGINT, L"SIGINT", 130}, {SIGTERM, L"SIGTERM", 143}, {SIGHUP, L"SIGHUP", 129}};

// As a program started from a terminal finds them.
void CatchFromATerminal() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    CatchStopRequests();
}

TEST(SignalStops, EachSignalReachesTheLoopWithItsExitCode) {
    CatchFromATerminal();
    for (const auto& c : kSignals) {
        PollLoop loop;
        SignalStops stops(loop);
        std::optional<StopRequest> heard;
        stops.Listen([&](const StopRequest& request) {
            heard = request;
            loop.Quit(0);
        });
        ASSERT_EQ(::raise(c.signal), 0);
        EXPECT_EQ(loop.Run(), 0);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->name, c.name);
        EXPECT_EQ(heard->exitCode, c.code);
    }
}

TEST(SignalStops, NohupAndBackgroundJobsKeepTheirIgnoredSignals) {
    for (int ignored : {SIGHUP, SIGINT}) {
        CatchFromATerminal();
        ::signal(ignored, SIG_IGN);
        CatchStopRequests();
        struct sigaction now {};
        ::sigaction(ignored, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << ignored;
    }
    CatchFromATerminal();
}

TEST(SignalStops, AReaderThatGoesAwayNoLongerEndsTheProcess) {
    CatchFromATerminal();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

TEST(SignalStopsDeathTest, EndsAtOnceWithoutItsTemporaryFiles) {
    test::TempFolder dir;
    const struct {
        const char* what;
        bool listening;
        std::vector<int> signals;
        int code;
    } cases[] = {
        {"nobody listens", false, {SIGHUP}, 129},
        {"a second signal while stopping", true, {SIGTERM, SIGINT}, 130},
    };
    for (const auto& c : cases) {
        const std::wstring kept = dir.File("zpx1234.tmp");
        std::ofstream(std::filesystem::path(kept)) << "decrypted";
        EXPECT_EXIT(
            {
                CatchFromATerminal();
                KeepTempFile(kept);
                PollLoop loop;
                SignalStops stops(loop);
                if (c.listening) stops.Listen([](const StopRequest&) {});
                for (int signal : c.signals) ::raise(signal);
                std::exit(0);
            },
            ::testing::ExitedWithCode(c.code), "")
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(kept))) << c.what;
    }
}

// Started with standard output closed, the program must not hand its number to the next file
// it opens (a serial port would receive the console's text).
TEST(StandardStreamsDeathTest, AClosedOneIsNeverReusedForAFile) {
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        EXPECT_EXIT(
            {
                ::close(stream);
                KeepStandardStreams();
                const int fd = ::open("/dev/null", O_RDONLY);
                std::_Exit(fd > STDERR_FILENO ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << stream;
    }
}

}  // namespace
}  // namespace tw
