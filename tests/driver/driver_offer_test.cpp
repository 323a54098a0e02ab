// The serial driver offer: when it asks, which installer it picks, and what the user is told.
#include "driver/driver_offer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/window_services.h"
#include "wnd_fixture.h"

namespace tw {
namespace {

// Records every request; answers the question with `answer`.
struct FakeHost : DriverInstallerHost {
    int answer = kAnswerNo;
    bool windows64 = false;
    std::map<unsigned, bool> carried{{kInstaller32, true}, {kInstaller64, true}};
    bool extractWorks = true;
    bool startWorks = true;

    int questions = 0;
    std::vector<std::wstring> boxes;  // "caption|text" of the other boxes
    std::vector<unsigned> extracted;
    std::vector<std::wstring> started;

    int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) override {
        if (caption.Resolve() == Text(TextId::DriverNotDetected) &&
            text.Resolve() == Text(TextId::InstallDriver) &&
            flags == (kBoxYesNo | kBoxExclamation)) {
            ++questions;
            return answer;
        }
        boxes.push_back(caption.Resolve() + L"|" + text.Resolve());
        return kAnswerOk;
    }
    bool Is64BitWindows() override { return windows64; }
    bool HasInstaller(unsigned id) override { return carried[id]; }
    std::optional<std::wstring> ExtractInstaller(unsigned id) override {
        extracted.push_back(id);
        if (!extractWorks) return std::nullopt;
        return L"C:\\temp\\zpx" + std::to_wstring(id) + L".tmp.exe";
    }
    bool StartProcess(const std::wstring& path) override {
        started.push_back(path);
        return startWorks;
    }
};

TEST(DriverOffer, NoStartsNothingAndExtractsNothing) {
    FakeHost host;
    EXPECT_EQ(OfferDriverInstall(host), DriverOffer::Declined);
    EXPECT_EQ(host.questions, 1);
    EXPECT_TRUE(host.extracted.empty());
    EXPECT_TRUE(host.started.empty());
    EXPECT_TRUE(host.boxes.empty());
}

TEST(DriverOffer, YesStartsTheInstallerOfThisWindows) {
    for (bool windows64 : {false, true}) {
        FakeHost host;
        host.answer = kAnswerYes;
        host.windows64 = windows64;
        EXPECT_EQ(OfferDriverInstall(host), DriverOffer::Started);
        const unsigned id = windows64 ? kInstaller64 : kInstaller32;
        EXPECT_EQ(host.extracted, std::vector<unsigned>{id}) << "64-bit Windows " << windows64;
        ASSERT_EQ(host.started.size(), 1u);
        EXPECT_EQ(host.started[0], L"C:\\temp\\zpx" + std::to_wstring(id) + L".tmp.exe");
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST(DriverOffer, FailuresAfterYes) {
    {
        // A build without the installers says where the driver comes from.
        FakeHost host;
        host.answer = kAnswerYes;
        host.windows64 = true;
        host.carried[kInstaller64] = false;
        EXPECT_EQ(OfferDriverInstall(host), DriverOffer::NotCarried);
        EXPECT_TRUE(host.extracted.empty());
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0],
                  Text(TextId::ProductName) + L"|" + Text(TextId::NoDriverInstaller));
        EXPECT_NE(host.boxes[0].find(L"STMicroelectronics Virtual COM Port"), std::wstring::npos);
    }
    {
        // Extraction fails silently.
        FakeHost host;
        host.answer = kAnswerYes;
        host.extractWorks = false;
        EXPECT_EQ(OfferDriverInstall(host), DriverOffer::ExtractFailed);
        EXPECT_TRUE(host.started.empty());
        EXPECT_TRUE(host.boxes.empty());
    }
    {
        FakeHost host;
        host.answer = kAnswerYes;
        host.startWorks = false;
        EXPECT_EQ(OfferDriverInstall(host), DriverOffer::StartFailed);
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0],
                  Text(TextId::ProductName) + L"|" + Text(TextId::DriverInstallerFailed));
    }
}

// A system with no port at all, whose USB registry answers the ST search with `stResult`.
struct NoPorts : SerialSystem {
    StPortFound stResult = StPortFound::None;
    std::unique_ptr<SerialPort> Open(const std::wstring&, PortOpenError* error) override {
        if (error) error->code = kPortErrorNotFound;
        return nullptr;
    }
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override { return {}; }
    StPortFound FindStVirtualComPort(const std::wstring*) override { return stResult; }
};

// The window's start: only the first search may ask, never under Wine, and only while the
// system knows no ST port.
TEST(DriverOffer, AskedOnlyAtWindowStartWithoutWineAndWithoutStPort) {
    struct Case {
        const wchar_t* wine;
        StPortFound stResult;
        int questions;
    } cases[] = {
        {L"", StPortFound::None, 1},     // no ST device known: asks once, never again
        {L"8.0", StPortFound::None, 0},  // under Wine: never
        {L"", StPortFound::Other, 0},    // the driver is there, the controller unplugged
    };
    for (const Case& c : cases) {
        test::WndFixture f;
        NoPorts serial;
        serial.stResult = c.stResult;
        MainWndDeps deps{f.loop, serial, f.controls, f.settings, f.log, f.services};
        MainWnd wnd(deps);
        FakeHost host;
        wnd.hooks.offerDriver = [&] { OfferDriverInstall(host); };
        wnd.StartPortSearch(c.wine);
        f.loop.RunFor(3000);
        EXPECT_EQ(host.questions, c.questions)
            << "wine '" << ToUtf8(c.wine) << "' st " << static_cast<int>(c.stResult);
        EXPECT_TRUE(host.started.empty());
    }
}

}  // namespace
}  // namespace tw
