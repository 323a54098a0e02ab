// The simulator executable on its pseudo-terminal, with lrzsz's `sb` as an independent sender.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_paths.h"

// The environment handed on to the spawned simulator by posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unreadable or missing file yields an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls every 10 ms. `done` is checked before the deadline, so a condition that already holds
// returns true even with a zero limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs the simulator binary against a private folder. The profile starts it in the autobootloader
// and makes it announce itself when the link is first opened.
class SimProcess {
  public:
    explicit SimProcess(const fs::path& dir) : dir_(dir), link_(dir / "port") {
        std::ofstream(dir / "profile.json")
            << R"({"start": "autobootloader", "announceAtFirstOpen": true,
                   "timing": {"restartDelayMs": 300, "requestIntervalMs": 100}})";
        const std::string exe = tw::test::BinaryDir() + "/tools/controller-sim/controller-sim";
        std::vector<std::string> args = {exe,
                                         "--profile",
                                         (dir / "profile.json").string(),
                                         "--link",
                                         link_.string(),
                                         "--received",
                                         (dir / "received").string(),
                                         "--summary",
                                         (dir / "summary.json").string(),
                                         "--transcript",
                                         (dir / "transcript.txt").string(),
                                         "--stop-after",
                                         "60000"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On a failed spawn pid_ stays 0, so running() reports false and Stop does nothing.
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    }
    ~SimProcess() { Stop(); }
    // SIGTERM, then waitpid to reap the child. Clearing pid_ makes a later Stop or the destructor
    // a no-op after an explicit stop.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    bool running() const { return pid_ > 0; }
    const fs::path& link() const { return link_; }

  private:
    fs::path dir_, link_;
    pid_t pid_ = 0;
};

int OpenRaw(const fs::path& p) {
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    // cfmakeraw passes bytes through without echo or line translation.
    const int fd = open(p.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Collects what arrives for `ms`.
std::string ReadFor(int fd, int ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Non-blocking, so an empty read returns at once and the deadline is honoured. The flag stays
    // on the descriptor, and the loop always runs the full `ms`, so an exact-match expectation
    // also means nothing extra arrived.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(10ms);
    }
    return out;
}

class SimPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // Naming by process id keeps parallel test processes apart. The remove_all clears
        // leftovers from an earlier run that had the same id.
        dir_ = fs::temp_directory_path() / ("tw-sim-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sim_ = std::make_unique<SimProcess>(dir_);
        ASSERT_TRUE(sim_->running());
        // The link path exists only once the simulator has created it.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(sim_->link()); }, 5s));
    }
    void TearDown() override {
        // The simulator is stopped before its folder is removed.
        sim_.reset();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimPty, FileFromLrzszArrivesIdentical) {
    // 131 is odd, so (i*131+17)&0xFF cycles through all 256 byte values, including zero and
    // control bytes (i=0 gives 17, i=1 gives 148). 5000 bytes needs several blocks.
    std::string content(5000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131 + 17) & 0xFF);
    std::ofstream(dir_ / "payload.bin", std::ios::binary) << content;

    const int fd = OpenRaw(sim_->link());
    ASSERT_GE(fd, 0);
    EXPECT_NE(ReadFor(fd, 200).find("BOOT2_ID_STR\r\n"), std::string::npos);
    ASSERT_EQ(write(fd, "4", 1), 1);
    EXPECT_EQ(ReadFor(fd, 50), "A2002\r\n");
    // Closed so that sb's shell redirections are the only user of the link.
    close(fd);

    const std::string link = sim_->link().string();
    // sb reads and writes the pseudo-terminal through redirection. timeout bounds a stalled
    // transfer. std::system returns 0 only when the shell command exits with 0.
    const std::string cmd = "cd '" + dir_.string() +
                            "' && timeout 30 sb --ymodem -k payload.bin < '" + link + "' > '" +
                            link + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "received" / "payload.bin"); }, 2s));
    EXPECT_EQ(ReadFile(dir_ / "received" / "payload.bin"), content);

    // The summary is read only after the simulator has been stopped and reaped.
    sim_->Stop();
    const std::string summary = ReadFile(dir_ / "summary.json");
    EXPECT_NE(summary.find("\"name\": \"payload.bin\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"key\": \"4\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"violations\": []"), std::string::npos) << summary;
}

TEST_F(SimPty, RestartReplacesTheLink) {
    int fd = OpenRaw(sim_->link());
    ASSERT_GE(fd, 0);
    ReadFor(fd, 100);
    ASSERT_EQ(write(fd, "0", 1), 1);  // the autobootloader starts the application
    // Key "0" makes the simulator restart, and its link path disappears meanwhile.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(sim_->link()); }, 2s));
    close(fd);
    // Three seconds comfortably exceeds the profile's 300 ms restartDelayMs.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(sim_->link()); }, 3s));
    fd = OpenRaw(sim_->link());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadFor(fd, 300), "NIMRA_ID_STR\r\n");
    // 19 bytes: the whole frame including the trailing carriage return.
    ASSERT_EQ(write(fd, "#000C0000207AFEF8!\r", 19), 19);
    EXPECT_EQ(ReadFor(fd, 200), "#00120000207AFE0000150E!");
    close(fd);
}

}  // namespace
