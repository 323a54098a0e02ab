// Controllers served side by side on one loop, in virtual time: a pause one of them waits
// through (the mode's answer, the bootloader's moment before "1", a restart) leaves the loop to
// the others, so two controllers take no longer than one.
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

using SeveralControllers = FaultJobs;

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
