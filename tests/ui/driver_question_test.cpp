// The window's offer of the serial driver: when it asks, and what the user is told.
#include "ui/driver_question.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/window_services.h"
#include "fake_driver_host.h"
#include "wnd_fixture.h"

namespace tw {
namespace {

using test::FakeDriverHost;

// Answers the question with `answer`; records the other boxes as "caption|text".
struct AnsweringServices : QuietWindowServices {
    int answer = kAnswerNo;
    int questions = 0;
    std::vector<std::wstring> boxes;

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
};

TEST(DriverQuestion, NoStartsNothingAndExtractsNothing) {
    AnsweringServices boxes;
    FakeDriverHost host;
    EXPECT_EQ(OfferDriverInstall(boxes, host), DriverOffer::Declined);
    EXPECT_EQ(boxes.questions, 1);
    EXPECT_TRUE(host.extracted.empty());
    EXPECT_TRUE(host.started.empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DriverQuestion, YesInstallsAndTellsWhatWentWrong) {
    const std::wstring none;
    struct Case {
        const char* what;
        bool carried, extractWorks, startWorks;
        DriverOffer result;
        std::wstring box;
    } cases[] = {
        {"started", true, true, true, DriverOffer::Started, none},
        // A build without the installers says where the driver comes from.
        {"not carried", false, true, true, DriverOffer::NotCarried,
         Text(TextId::ProductName) + L"|" + Text(TextId::NoDriverInstaller)},
        // Extraction fails silently.
        {"not extracted", true, false, true, DriverOffer::ExtractFailed, none},
        {"not started", true, true, false, DriverOffer::StartFailed,
         Text(TextId::ProductName) + L"|" + Text(TextId::DriverInstallerFailed)},
    };
    for (const Case& c : cases) {
        AnsweringServices boxes;
        boxes.answer = kAnswerYes;
        FakeDriverHost host;
        host.carried[kInstaller32] = c.carried;
        host.extractWorks = c.extractWorks;
        host.startWorks = c.startWorks;
        EXPECT_EQ(OfferDriverInstall(boxes, host), c.result) << c.what;
        EXPECT_EQ(boxes.questions, 1) << c.what;
        EXPECT_EQ(boxes.boxes,
                  c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box})
            << c.what;
    }
    EXPECT_NE(Text(TextId::NoDriverInstaller).find(L"STMicroelectronics Virtual COM Port"),
              std::wstring::npos);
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
TEST(DriverQuestion, AskedOnlyAtWindowStartWithoutWineAndWithoutStPort) {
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
        AnsweringServices boxes;
        FakeDriverHost host;
        wnd.hooks.offerDriver = [&] { OfferDriverInstall(boxes, host); };
        wnd.StartPortSearch(c.wine);
        f.loop.RunFor(3000);
        EXPECT_EQ(boxes.questions, c.questions)
            << "wine '" << ToUtf8(c.wine) << "' st " << static_cast<int>(c.stResult);
        EXPECT_TRUE(host.started.empty());
    }
}

}  // namespace
}  // namespace tw
