// Controllers served side by side on one loop, in virtual time: a pause one of them waits
// through (the mode's answer, the bootloader's moment before "1", a restart) leaves the loop to
// the others, so two controllers take no longer than one.
#include <algorithm>
#include <memory>
#include <vector>

#include "fault_jobs.h"

namespace tw::test {
namespace {

// The ports "A" and "B", each with a simulated controller of its own.
class TwoControllers : public SerialSystem {
  public:
    TwoControllers(VirtualLoop& loop, const sim::Profile& profile) {
        for (const wchar_t* name : {L"A", L"B"}) {
            sim::LinkOptions options;
            options.name = name;
            links_.push_back(std::make_unique<sim::InProcessLink>(loop, profile, options));
            links_.back()->Start();
        }
    }
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        return Link(path).Open(path, error);
    }
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override { return {L"A", L"B"}; }
    StPortFound FindStVirtualComPort(const std::wstring*) override { return StPortFound::None; }
    sim::InProcessLink& Link(const std::wstring& port) { return *links_.at(port == L"A" ? 0 : 1); }

  private:
    std::vector<std::unique_ptr<sim::InProcessLink>> links_;
};

// Two USB controllers on ports named as the kernel names a re-enumerating device: a port that
// comes back takes the lowest free ttyACM number. While the first restarts, the second is
// replugged (or restarts too) and comes back first: it takes the first one's name.
class RenumberingHub : public SerialSystem {
  public:
    RenumberingHub(VirtualLoop& loop, const sim::Profile& profile) : loop_(loop) {
        for (const wchar_t* name : {L"devA", L"devB"}) {
            sim::LinkOptions options;
            options.name = name;
            links_.push_back(std::make_unique<sim::InProcessLink>(loop, profile, options));
            links_.back()->Start();
            names_.push_back(L"ttyACM" + std::to_wstring(names_.size()));
        }
        Watch();
    }
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        for (std::size_t n = 0; n < links_.size(); ++n)
            if (names_[n] == path) return links_[n]->Open(n == 0 ? L"devA" : L"devB", error);
        error->code = kPortErrorNotFound;
        error->failure = PortFailure::NotFound;
        return nullptr;
    }
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override {
        std::vector<std::wstring> names;
        for (const std::wstring& name : names_)
            if (!name.empty()) names.push_back(name);
        return names;
    }
    std::vector<PortListing> ListPorts() override {
        std::vector<PortListing> ports;
        for (std::size_t n = 0; n < links_.size(); ++n) {
            if (names_[n].empty()) continue;
            UsbIdentity usb;
            usb.vendorId = 0x0483;
            usb.productId = 0x5740;
            usb.serial = n == 0 ? L"SER-A" : L"SER-B";
            usb.physicalPath = n == 0 ? L"1-1" : L"1-2";
            usb.interfaceNumber = 0;
            ports.push_back({names_[n], usb});
        }
        return ports;
    }
    StPortFound FindStVirtualComPort(const std::wstring*) override { return StPortFound::None; }
    sim::InProcessLink& Link(int n) { return *links_.at(static_cast<std::size_t>(n)); }
    bool Swapped() const { return names_[1] == L"ttyACM0"; }

  private:
    // Names follow the devices' presence as udev would: a vanished port frees its name, a new
    // one takes the lowest free.
    void Watch() {
        if (!links_[0]->portPresent() && !replugged_) {
            replugged_ = true;
            names_[1].clear();
        }
        for (std::size_t n = 0; n < links_.size(); ++n) {
            if (!links_[n]->portPresent()) names_[n].clear();
            if (!links_[n]->portPresent() || !names_[n].empty()) continue;
            for (int number = 0; names_[n].empty(); ++number) {
                const std::wstring name = L"ttyACM" + std::to_wstring(number);
                if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_[n] = name;
            }
        }
        loop_.Schedule(5, [this] { Watch(); });
    }

    VirtualLoop& loop_;
    std::vector<std::unique_ptr<sim::InProcessLink>> links_;
    std::vector<std::wstring> names_;
    bool replugged_ = false;
};

using SeveralControllers = FaultJobs;

TEST_F(SeveralControllers, ARunFollowsItsControllerWhenARestartGivesItsNameToAnother) {
    VirtualLoop loop;
    RenumberingHub hub(loop, SimProfile());
    MemorySettings settings;
    test::CaptureLog log;
    CommandLineOptions options = Options(Job::UpdateOne);
    options.port = L"ttyACM0";
    loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
    const int code = RunCommandLineJob(options, loop, hub, settings, log);
    EXPECT_EQ(code, 0) << log.Utf8();
    ASSERT_TRUE(hub.Swapped()) << "the restart left the names as they were";
    // The controller being updated took its file; the one that took its name heard nothing.
    const sim::Summary& own = hub.Link(0).controller().summary();
    const sim::Summary& other = hub.Link(1).controller().summary();
    EXPECT_EQ(own.files.size(), 1u);
    EXPECT_TRUE(own.violations.empty());
    EXPECT_TRUE(other.files.empty());
    EXPECT_TRUE(other.violations.empty());
    EXPECT_FALSE(hub.Link(1).controller().portOpen());
}

TEST_F(SeveralControllers, NoControllerWaitsForAnothersPause) {
    const struct Case {
        const char* what;
        Job job;
    } cases[] = {
        {"operational mode", Job::Mode},
        // Restarts into the bootloaders and back, and the moment before "1".
        {"firmware update", Job::UpdateOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one = RunJob(SimProfile(), Options(c.job));
        ASSERT_EQ(one.code, 0) << one.log;

        VirtualLoop loop;
        TwoControllers ports(loop, SimProfile());
        MemorySettings settings;
        test::CaptureLog log;
        CommandLineOptions options = Options(c.job);
        options.port = L"A,B";
        loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
        const int code = RunCommandLineJob(options, loop, ports, settings, log);
        EXPECT_EQ(code, 0) << log.Utf8();
        for (const wchar_t* port : {L"A", L"B"}) {
            const sim::Summary& summary = ports.Link(port).controller().summary();
            EXPECT_TRUE(summary.violations.empty()) << ToUtf8(port);
        }
        // Side by side: only the loop's turns between the two, never a second pause.
        EXPECT_LT(loop.NowMs(), one.endMs + 250) << log.Utf8();
    }
}

}  // namespace
}  // namespace tw::test
