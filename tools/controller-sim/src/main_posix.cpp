// controller-sim: the simulated controller on a pseudo-terminal whose link path stays the same
// across restarts, as the controller's USB port keeps its name.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "controller_sim/controller.h"

namespace {

// Set only by the signal handler and read once per pass of the main loop; sig_atomic_t keeps that
// write allowed inside a handler.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// While nobody has the pty open its master reports a hang-up; that is how an open is seen.
constexpr int kOpenCheckMs = 20;

// Gives the controller a clock, a timer queue and a byte pipe, all served by a single thread
// through RunOnce. Byte transfer starts only after a client opens the pty, and SetPortPresent can
// make the port disappear and come back.
class PtyHost : public sim::DeviceHost {
  public:
    explicit PtyHost(std::string link) : link_(std::move(link)) {}
    ~PtyHost() override { DestroyPty(); }

    void SetController(sim::Controller* c) { controller_ = c; }

    // Counts from the host's construction, not from system boot. main's --stop-after uses this
    // same clock.
    std::uint64_t NowMs() const override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }
    // Timers are keyed by their due time. A multimap puts a new entry after existing ones with the
    // same key, so timers due in the same millisecond fire in the order they were scheduled.
    Handle Schedule(std::uint64_t delayMs, std::function<void()> fn) override {
        const Handle h = next_++;
        timers_.emplace(NowMs() + delayMs, std::make_pair(h, std::move(fn)));
        return h;
    }
    // Linear search by handle. An unknown or already-fired handle is ignored.
    void Cancel(Handle h) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.first == h) {
                timers_.erase(it);
                return;
            }
    }
    void Emit(const std::uint8_t* data, std::size_t count) override {
        // Bytes are discarded while no client has the port open or while it is absent.
        if (!open_ || master_ < 0) return;
        while (count > 0) {
            const ssize_t n = write(master_, data, count);
            if (n < 0 && errno == EINTR) continue;
            // The master is non-blocking, so a full pty buffer returns EAGAIN. The code waits up
            // to 100 ms for room and tries again, which can hold up the whole loop while a client
            // does not read.
            if (n < 0 && errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            // Any other error, or a zero-byte write, ends the call with the rest of the bytes
            // unsent.
            if (n <= 0) return;
            data += n;
            count -= static_cast<std::size_t>(n);
        }
    }
    // Creates or destroys the pty and its link, so a client sees the device appear and disappear
    // as if plugged in or pulled.
    void SetPortPresent(bool present) override {
        if (present)
            CreatePty();
        else
            DestroyPty();
    }

    // One pass of the loop: due timers, then waiting for input or the next timer.
    void RunOnce() {
        while (!timers_.empty() && timers_.begin()->first <= NowMs()) {
            // The callback is moved out and its entry erased before the call, so the callback can
            // Schedule or Cancel freely, and cancelling its own handle finds nothing. The while
            // condition is checked again after each call, so a timer the callback schedules with
            // zero delay also runs in this pass.
            auto fn = std::move(timers_.begin()->second.second);
            timers_.erase(timers_.begin());
            fn();
        }
        if (master_ >= 0 && !open_) {
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, 0);
            // After the slave is closed in CreatePty, the master reports POLLHUP until some
            // process opens the slave. The first poll without it counts as the client's open.
            if (!(p.revents & POLLHUP)) {
                open_ = true;
                controller_->OnPortOpened();
            }
        }
        int timeout = 1000;
        if (!timers_.empty()) {
            const std::uint64_t now = NowMs(), due = timers_.begin()->first;
            // Sleeps until the next timer but at most one second, so g_stop is checked at least
            // once a second: a timer due in 2500 ms gives 1000, one due in 5 ms gives 5.
            timeout = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 1000));
        }
        // While waiting for a client to open the port, the loop checks again at least every
        // kOpenCheckMs.
        if (master_ >= 0 && !open_) timeout = std::min(timeout, kOpenCheckMs);
        // poll ignores a negative descriptor, so while the port is closed this call only sleeps
        // for the timeout.
        pollfd p{open_ ? master_ : -1, POLLIN, 0};
        // A timeout, an error such as EINTR from a signal, or a closed port ends the pass here.
        if (poll(&p, 1, timeout) <= 0 || !open_) return;
        if (p.revents & POLLIN) {
            std::uint8_t buf[4096];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) {
                controller_->Receive(buf, static_cast<std::size_t>(n));
                return;
            }
        }
        // Reached only when the read returned no data; a hang-up then means the client closed its
        // end, and the next pass goes back to waiting for an open.
        if (p.revents & (POLLHUP | POLLERR)) {
            open_ = false;
            controller_->OnPortClosed();
        }
    }

  private:
    // Sets the slave to raw 8-bit mode at 115200 baud, so the tty layer passes bytes unchanged in
    // both directions and adds no echo or line editing. It then points the fixed link path at the
    // new slave name.
    void CreatePty() {
        int slave = -1;
        char name[256];
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            std::perror("controller-sim: openpty");
            master_ = -1;
            return;
        }
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(slave, TCSANOW, &t);
        // Closing the slave leaves nobody holding it open, which is what makes the master report
        // POLLHUP until a client opens it.
        close(slave);
        // Non-blocking, so Emit sees EAGAIN and RunOnce's read never waits when nothing is there.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        // Replace the link in one step so a client never sees a half-made one.
        const std::string tmp = link_ + ".new";
        // Removes a temporary link left by an earlier run; otherwise symlink would fail because
        // the name exists.
        unlink(tmp.c_str());
        if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0)
            std::fprintf(stderr, "controller-sim: cannot link %s: %s\n", link_.c_str(),
                         std::strerror(errno));
        std::printf("controller-sim: port %s -> %s\n", link_.c_str(), name);
        std::fflush(stdout);
        // A new pty always waits for a fresh client open before bytes flow.
        open_ = false;
    }
    // Removing the link makes the port path disappear. The controller's OnPortClosed is not called
    // here.
    void DestroyPty() {
        if (master_ < 0) return;
        unlink(link_.c_str());
        close(master_);
        master_ = -1;
        open_ = false;
        std::printf("controller-sim: port %s gone\n", link_.c_str());
        std::fflush(stdout);
    }

    std::string link_;
    int master_ = -1;
    bool open_ = false;
    sim::Controller* controller_ = nullptr;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // Due time in host milliseconds, mapped to the handle and its callback; begin() is always the
    // earliest timer.
    std::multimap<std::uint64_t, std::pair<Handle, std::function<void()>>> timers_;
    // Starts at 1, so no handle returned is 0.
    Handle next_ = 1;
};

// Keeps only the last path component and nothing that could leave the folder.
std::string SafeFileName(const std::string& name) {
    // With no slash or backslash, find_last_of gives npos and npos + 1 wraps to 0, so the whole
    // name is kept: "a/b\\c.bin" gives "c.bin", and "dir/" gives "".
    std::string base = name.substr(name.find_last_of("/\\") + 1);
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20) c = '_';
    // An empty name, such as the "" from "dir/", becomes "unnamed", as do "." and "..".
    if (base.empty() || base == "." || base == "..") base = "unnamed";
    return base;
}

void Usage() {
    std::fputs(
        "usage: controller-sim --profile FILE --link PATH [--received DIR] [--transcript FILE]\n"
        "         [--summary FILE] [--record FILE] [--stop-after MS] [--start PROGRAM]\n"
        "         [--announce-at-first-open] [--echo] [--seed N]\n"
        "         [--{drop,corrupt}-{rx,tx} RATE] [--delay-{rx,tx} RATE:MS]\n"
        "         [--{drop,corrupt}-{rx,tx}-at N] [--delay-{rx,tx}-at N:MS] [--cancel-after N]\n"
        "         [--no-prompt] [--silent-after-restart] [--no-reply ADDR] [--reply-delay MS]\n"
        "         [--vanish-at-ms MS] [--vanish-at-byte N] [--gone-for-good]\n"
        "         [--gone-after-restart N] [--packet-bytes N]\n"
        "         [--packet-gap-ms MS] [--line-gap-ms MS] [--jitter-ms MS] [--delivery-seed N]\n"
        "         [--key-by-key-menu] [--lose-radio-answers N]\n"
        "         [--broken-application]\n",
        stderr);
}

// Handles the options --{drop,corrupt,delay}-{rx,tx}[-at]. For example, "--delay-tx-at" with
// "1024:200" splits into action "delay", "tx" and the -at form, and gives delayMs 200 and
// atTransferByte 1024. Returns false for option names it does not know, so main can report them.
// stoul, stoll and stod throw on malformed values, and main's catch turns that into usage and exit
// code 2.
bool ByteFaultOption(const std::string& opt, const std::string& value, sim::Faults* faults) {
    sim::ByteFault f;
    std::string rest = opt.substr(2);
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos) return false;
    const std::string action = rest.substr(0, dash);
    rest = rest.substr(dash + 1);
    // Size greater than 3 means "-at" alone, left after "--drop-", is not taken for the suffix.
    const bool at = rest.size() > 3 && rest.compare(rest.size() - 3, 3, "-at") == 0;
    if (at) rest.resize(rest.size() - 3);
    if (action == "drop")
        f.action = sim::ByteFault::Action::Drop;
    else if (action == "corrupt")
        f.action = sim::ByteFault::Action::Corrupt;
    else if (action == "delay")
        f.action = sim::ByteFault::Action::Delay;
    else
        return false;
    if (rest == "rx")
        f.direction = sim::ByteFault::Direction::Received;
    else if (rest == "tx")
        f.direction = sim::ByteFault::Direction::Sent;
    else
        return false;
    std::string amount = value;
    if (f.action == sim::ByteFault::Action::Delay) {
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos) return false;
        amount = value.substr(0, colon);
        f.delayMs = static_cast<std::uint32_t>(std::stoul(value.substr(colon + 1)));
    }
    if (at)
        f.atTransferByte = std::stoll(amount);
    else
        f.rate = std::stod(amount);
    faults->bytes.push_back(f);
    return true;
}

}  // namespace

// The command line is parsed first, then the profile is loaded, then command-line values are
// layered on top of it. After that, the host and controller are wired together and the loop runs
// until a signal arrives or --stop-after passes. The summary and record are written only after the
// loop ends.
int main(int argc, char** argv) {
    std::string profilePath, link, receivedDir, transcriptPath, summaryPath, recordPath;
    long long stopAfter = -1;
    sim::Profile profile;
    sim::Faults extra;
    bool echo = false, firstOpen = false, silent = false, noPrompt = false, keyByKey = false;
    bool broken = false, goneForGood = false;
    // Delivery switches; -1: as the profile says.
    long long packetBytes = -1, packetGap = -1, lineGap = -1, jitter = -1, deliverySeed = -1;
    std::string start;
    // Negative means "not given"; each of these is copied into the profile only when it is zero or
    // more.
    std::int64_t cancelAfter = -1, vanishMs = -1, vanishByte = -1, lostRadio = -1, goneAfter = -1;
    long long replyDelay = -1, seed = -1;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            // Throws when an option is the last argument, and otherwise consumes the next
            // argument. The catch below reports it.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            // Options not matched by name are tried as byte faults, and only when a value follows.
            // The ++i there skips that value.
            if (a == "--profile")
                profilePath = value();
            else if (a == "--link")
                link = value();
            else if (a == "--received")
                receivedDir = value();
            else if (a == "--transcript")
                transcriptPath = value();
            else if (a == "--summary")
                summaryPath = value();
            else if (a == "--record")
                recordPath = value();
            else if (a == "--stop-after")
                stopAfter = std::stoll(value());
            else if (a == "--start")
                start = value();
            else if (a == "--announce-at-first-open")
                firstOpen = true;
            else if (a == "--echo")
                echo = true;
            else if (a == "--seed")
                seed = std::stoll(value());
            else if (a == "--cancel-after")
                cancelAfter = std::stoll(value());
            else if (a == "--no-prompt")
                noPrompt = true;
            else if (a == "--silent-after-restart")
                silent = true;
            else if (a == "--no-reply")
                extra.noReplyAddresses.push_back(
                    static_cast<std::uint16_t>(std::stoul(value(), nullptr, 0)));
            else if (a == "--reply-delay")
                replyDelay = std::stoll(value());
            else if (a == "--vanish-at-ms")
                vanishMs = std::stoll(value());
            else if (a == "--vanish-at-byte")
                vanishByte = std::stoll(value());
            else if (a == "--packet-bytes")
                packetBytes = std::stoll(value());
            else if (a == "--packet-gap-ms")
                packetGap = std::stoll(value());
            else if (a == "--line-gap-ms")
                lineGap = std::stoll(value());
            else if (a == "--jitter-ms")
                jitter = std::stoll(value());
            else if (a == "--delivery-seed")
                deliverySeed = std::stoll(value());
            else if (a == "--key-by-key-menu")
                keyByKey = true;
            else if (a == "--gone-for-good")
                goneForGood = true;
            else if (a == "--gone-after-restart")
                goneAfter = std::stoll(value());
            else if (a == "--broken-application")
                broken = true;
            else if (a == "--lose-radio-answers")
                lostRadio = std::stoll(value());
            else if (a.rfind("--", 0) == 0 && i + 1 < argc &&
                     ByteFaultOption(a, argv[i + 1], &extra))
                ++i;
            else
                throw std::invalid_argument("unknown option " + a);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "controller-sim: %s\n", e.what());
        Usage();
        return 2;
    }
    if (profilePath.empty() || link.empty()) {
        Usage();
        return 2;
    }
    std::string error;
    if (!sim::LoadProfile(profilePath, &profile, &error)) {
        std::fprintf(stderr, "controller-sim: %s: %s\n", profilePath.c_str(), error.c_str());
        return 2;
    }
    // Byte faults and no-reply addresses from the command line are appended after the profile's
    // own. Numbers override the profile's values. Booleans are OR-ed, so the command line can
    // switch a profile setting on but never off.
    sim::Faults& f = profile.faults;
    f.bytes.insert(f.bytes.end(), extra.bytes.begin(), extra.bytes.end());
    f.noReplyAddresses.insert(f.noReplyAddresses.end(), extra.noReplyAddresses.begin(),
                              extra.noReplyAddresses.end());
    if (seed >= 0) f.seed = static_cast<std::uint64_t>(seed);
    if (cancelAfter >= 0) f.cancelAfterBlocks = static_cast<std::int32_t>(cancelAfter);
    if (replyDelay >= 0) f.replyDelayMs = static_cast<std::uint32_t>(replyDelay);
    if (vanishMs >= 0) f.vanishAtMs = vanishMs;
    if (vanishByte >= 0) f.vanishAtTransferByte = vanishByte;
    if (lostRadio >= 0) f.lostRadioAnswers = static_cast<std::uint32_t>(lostRadio);
    if (goneAfter >= 0) f.goneAfterRestart = static_cast<std::uint32_t>(goneAfter);
    f.neverPromptForFile = f.neverPromptForFile || noPrompt;
    f.silentAfterRestart = f.silentAfterRestart || silent;
    f.brokenApplication = f.brokenApplication || broken;
    f.vanishForGood = f.vanishForGood || goneForGood;
    sim::Delivery& d = profile.delivery;
    // The -1 default passes this check because it is below any limit; only values above the limit
    // are rejected.
    if (packetBytes > static_cast<long long>(sim::kMaxPacketBytes)) {
        std::fprintf(stderr, "controller-sim: --packet-bytes must be 0..64\n");
        return 2;
    }
    if (packetBytes >= 0) d.packetBytes = static_cast<std::uint32_t>(packetBytes);
    if (packetGap >= 0) d.packetGapMs = static_cast<std::uint32_t>(packetGap);
    if (lineGap >= 0) d.lineGapMs = static_cast<std::uint32_t>(lineGap);
    if (jitter >= 0) d.jitterMs = static_cast<std::uint32_t>(jitter);
    if (deliverySeed >= 0) d.seed = static_cast<std::uint64_t>(deliverySeed);
    profile.keyByKeyMenu = profile.keyByKeyMenu || keyByKey;
    profile.echo = profile.echo || echo;
    profile.announceAtFirstOpen = profile.announceAtFirstOpen || firstOpen;
    if (!start.empty()) {
        std::string err;
        // Builds a one-key JSON object so --start gets the same program-name check as a profile
        // file; ParseProfile changes no other field, because Take skips absent keys.
        if (!sim::ParseProfile("{\"start\":\"" + start + "\"}", &profile, &err)) {
            std::fprintf(stderr, "controller-sim: --start: %s\n", err.c_str());
            return 2;
        }
    }

    // The handler only sets g_stop. A signal during poll makes it return early, so the loop ends
    // promptly.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Ignoring SIGPIPE turns a write to a vanished reader into an error return instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    PtyHost host(link);
    sim::Controller controller(profile, host);
    // Must come before the first RunOnce, which calls the controller through this pointer without
    // a null check.
    host.SetController(&controller);

    std::FILE* transcript = nullptr;
    if (!transcriptPath.empty()) {
        transcript = std::fopen(transcriptPath.c_str(), "w");
        if (!transcript) {
            std::fprintf(stderr, "controller-sim: cannot write %s\n", transcriptPath.c_str());
            return 2;
        }
        // Set before Start so the very first transcript line reaches the file. Each line is
        // flushed, so the file is complete even if the process is killed.
        controller.transcript().SetSink([transcript](const std::string& line) {
            std::fprintf(transcript, "%s\n", line.c_str());
            std::fflush(transcript);
        });
    }
    if (!receivedDir.empty()) {
        // Failure, including the directory already existing, is ignored; a write that then fails
        // is reported per file below.
        mkdir(receivedDir.c_str(), 0777);
        controller.SetFileSink([&receivedDir](const sim::ReceivedFile& file) {
            // Truncating mode means a later file with the same safe name overwrites an earlier
            // one.
            const std::string path = receivedDir + "/" + SafeFileName(file.name);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data.data()),
                      static_cast<std::streamsize>(file.data.size()));
            if (!out) std::fprintf(stderr, "controller-sim: cannot write %s\n", path.c_str());
        });
    }

    controller.Start();
    // stopAfter counts from the host's construction, on the same clock as NowMs.
    while (!g_stop && (stopAfter < 0 || host.NowMs() < static_cast<std::uint64_t>(stopAfter)))
        host.RunOnce();

    // Written only after the loop, so the summary and record hold the whole session; a run ended
    // by SIGKILL writes neither.
    const std::string summary = controller.summary().ToJson();
    if (!summaryPath.empty()) {
        std::ofstream out(summaryPath, std::ios::binary | std::ios::trunc);
        out << summary;
    }
    if (!recordPath.empty()) {
        std::ofstream out(recordPath, std::ios::binary | std::ios::trunc);
        out << sim::RecordText(controller.summary(), controller.transcript());
    }
    if (transcript) std::fclose(transcript);
    return 0;
}
