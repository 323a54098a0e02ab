// Command-line updates in virtual time against the simulator: the exit code tells whether every
// component asked for was sent, the run ends with one line per component, boxes of the window
// become console errors, and the console speaks the stored language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_line_run.h"
#include "backup_fixtures.h"
#include "base/memory_settings.h"
#include "image_fixture.h"
#include "package_fixtures.h"
#include "procedure_fixtures.h"
#include "protocol/identify_machine.h"
#include "sim_fixture.h"
#include "ui/control_ids.h"

namespace tw {
namespace {

// Holds what one command-line run left behind: the exit code, the captured console text and the
// simulated controller's record of the files it received.
struct JobResult {
    int code = 0;
    std::wstring log;
    sim::Summary summary;
    // Returns only the received file names, in the summary's order, so a test can compare them
    // against an expected vector in one check.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const sim::ReceivedFile& f : summary.files) names.push_back(f.name);
        return names;
    }
};

// The package and the side files are built once for the whole suite in one temporary folder, and
// every test reads them; each RunJob call then gets its own loop and simulator, so no controller
// state passes between runs.
class UpdateRun : public ::testing::Test {
  protected:
    // Both members are allocated here and live until TearDownTestSuite, so every test of the suite
    // can use the same package path and folder.
    static void SetUpTestSuite() {
        dir_ = new test::TempFolder;
        // Fonts name a member the package lacks; the update has no Lua script.
        const std::string catalog =
            "[Product_Lists]\nList_1=LineA\n[LineA]\nVersion_1=A52\n"
            "[A52]\nPlatform_Model_1=21,163\nLabel=LineA 5.2.0\nFirmware=lineA/app.bin\n"
            "Graphics=lineA/missing.bin\nXCM=lineA/xcm.bin\n";
        package_ = new std::wstring(
            FromUtf8(test::MakeCatalogPackage(dir_->path().string(), catalog,
                                              {{"lineA/app.bin", std::string(3000, 'a')},
                                               {"lineA/xcm.bin", std::string(900, 'x')}})));
        // notes.txt lacks the .lua extension and is refused as a custom Lua file (see the ".lua
        // file" console error below), while custom.lua is accepted.
        std::ofstream(std::filesystem::path(dir_->File("notes.txt"))) << "-- not a script\n";
        std::ofstream(std::filesystem::path(dir_->File("custom.lua"))) << "return 1\n";
        // standby.bmp is a real bitmap, but wrong.bmp only has the extension, so its refusal in
        // the table comes from its content and not from its name.
        const std::vector<std::uint8_t> bmp = test::MakeBmp({});
        // Written in binary mode so that the bitmap bytes reach the file unchanged.
        std::ofstream(std::filesystem::path(dir_->File("standby.bmp")), std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()),
                   static_cast<std::streamsize>(bmp.size()));
        std::ofstream(std::filesystem::path(dir_->File("wrong.bmp"))) << "not a picture";
    }
    // The package string is deleted before the folder it names, and both pointers are set once per
    // suite.
    static void TearDownTestSuite() {
        delete package_;
        delete dir_;
    }

    // Builds the options for the simulated port and the sample update; the letters are kept both
    // as text and as parsed component options. In the table, "i" alone sends only the firmware,
    // and "iv" also asks for XCM.
    static CommandLineOptions Update(const wchar_t* letters) {
        CommandLineOptions o;
        o.port = L"SIM";
        o.package = *package_;
        o.updateName = test::kSampleUpdateLabel;
        o.updateText = letters;
        o.updateOptions = ParseUpdateOptions(letters);
        return o;
    }

    // The settings the job reads are the caller's stored ones when given, otherwise an empty
    // MemorySettings, so a run sees only the settings its test wrote.
    static JobResult RunJob(const CommandLineOptions& options, const sim::Profile& profile = {},
                            MemorySettings* stored = nullptr) {
        VirtualLoop loop;
        sim::InProcessLink link(loop, profile);
        link.Start();
        MemorySettings fresh;
        test::CaptureLog log;
        JobResult r;
        r.code = RunCommandLineJob(options, loop, link, stored ? *stored : fresh, log);
        r.log = log.text;
        // The summary is read after the job has returned, so it includes every file the controller
        // received during the run.
        r.summary = link.controller().summary();
        return r;
    }

    static std::wstring File(const char* name) { return dir_->File(name); }

    inline static test::TempFolder* dir_ = nullptr;
    inline static std::wstring* package_ = nullptr;
};

// The log is wide text; it is converted to UTF-8 so that gtest failure messages can print it.
std::string LogText(const std::wstring& log) {
    return ToUtf8(log);
}

TEST_F(UpdateRun, ExitCodeIsZeroOnlyWhenEveryRequestedComponentWasSent) {
    // Each profile changes one behaviour of the simulated controller; the default profile, {}, has
    // a radio module and no faults.
    sim::Profile noRadio;
    noRadio.radio = sim::RadioModule::None;
    sim::Profile cancels;
    // The controller cancels after one block: in the table the firmware fails, yet the next
    // component, XCM, is still sent.
    cancels.faults.cancelAfterBlocks = 1;
    // The radio module's answer lost once (asked again, then known), or every time.
    sim::Profile radioAnswerLost;
    radioAnswerLost.faults.lostRadioAnswers = 1;
    sim::Profile radioNeverAnswers;
    // The answer is lost far more often than once, so the radio module is never reported and XCM
    // fails instead of being skipped.
    radioNeverAnswers.faults.lostRadioAnswers = 1000;
    // Each refusal case asks only for the firmware and adds one rejected side file, so the
    // firmware still arrives and only that file's line fails.
    CommandLineOptions refusedLua = Update(L"i");
    refusedLua.luaFile = File("notes.txt");
    CommandLineOptions refusedPicture = Update(L"i");
    refusedPicture.standbyFile = File("wrong.bmp");
    // The only case that asks for all four components; its received names include one blank entry,
    // the picture name cleared by the loop below.
    CommandLineOptions all = Update(L"iv");
    all.luaFile = File("custom.lua");
    all.standbyFile = File("standby.bmp");
    // A component that is asked for and fails is written in bold and turns the code into -1, while
    // a reported skip (no radio module) keeps the code 0.
    const struct {
        const char* what;
        CommandLineOptions options;
        sim::Profile profile;
        int code;
        std::vector<std::string> files;  // received by the controller
        std::wstring summary;            // the run's last lines
    } cases[] = {
        {"everything sent",
         all,
         {},
         0,
         {"app.bin", "", "custom.lua", "xcm.bin"},
         L"Firmware: sent\r\nCustom Standby Image: sent\r\nCustom Lua File: sent\r\n"
         L"XCM: sent\r\n"},
        {"no radio module: reported, not a failure",
         Update(L"iv"),
         noRadio,
         0,
         {"app.bin"},
         L"Firmware: sent\r\nXCM: skipped, the controller has no radio module\r\n"},
        {"radio answer lost once: asked again, sent",
         Update(L"iv"),
         radioAnswerLost,
         0,
         {"app.bin", "xcm.bin"},
         L"Firmware: sent\r\nXCM: sent\r\n"},
        {"radio never reported: XCM fails, not a skip",
         Update(L"iv"),
         radioNeverAnswers,
         -1,
         {"app.bin"},
         L"Firmware: sent\r\n[b]XCM: FAILED, the controller did not report its radio "
         L"module[/b]\r\n"},
        {"member missing from the package",
         Update(L"io"),
         {},
         -1,
         {"app.bin"},
         L"[b]Fonts: FAILED, not sent[/b]\r\nFirmware: sent\r\n"},
        {"component not in the update",
         Update(L"il"),
         {},
         -1,
         {"app.bin"},
         L"Firmware: sent\r\n[b]Lua: FAILED, not in the selected update[/b]\r\n"},
        {"canceled by the controller, the next component still sent",
         Update(L"iv"),
         cancels,
         -1,
         {"xcm.bin"},
         L"[b]Firmware: FAILED, canceled by the controller[/b]\r\nXCM: sent\r\n"},
        {"custom Lua refused",
         refusedLua,
         {},
         -1,
         {"app.bin"},
         L"Firmware: sent\r\n[b]Custom Lua File: FAILED, file refused[/b]\r\n"},
        {"standby picture refused",
         refusedPicture,
         {},
         -1,
         {"app.bin"},
         L"Firmware: sent\r\n[b]Custom Standby Image: FAILED, file refused[/b]\r\n"},
    };
    // Each case runs on a new simulator through RunJob, so faults from one profile never reach the
    // next case.
    for (const auto& c : cases) {
        const JobResult r = RunJob(c.options, c.profile);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << LogText(r.log);
        std::vector<std::string> files = r.Files();
        // The converted picture's name is made up for each run.
        for (std::string& f : files)
            if (f.find(".tmp") != std::string::npos || f.find("bmp") != std::string::npos)
                f.clear();
        EXPECT_EQ(files, c.files) << c.what;
        // The closing line appears even when components failed, so it does not tell success; only
        // the exit code does.
        EXPECT_NE(r.log.find(L"All updates performed, done."), std::wstring::npos) << c.what;
        // The components' lines close the run, before what the controller reports afterwards.
        EXPECT_NE(r.log.find(c.summary + L"Firmware revision: "), std::wstring::npos)
            << c.what << "\n"
            << LogText(r.log);
    }
}

// One run raises two boxes: the Lua file with the wrong extension, and the fonts asked for by "o",
// whose catalog entry names lineA/missing.bin, which is absent from the package. Both must appear
// in the log as bold ERROR lines.
TEST_F(UpdateRun, BoxesOfTheWindowBecomeConsoleErrors) {
    CommandLineOptions o = Update(L"io");
    o.luaFile = File("notes.txt");
    const JobResult r = RunJob(o);
    EXPECT_NE(r.log.find(L"[b]ERROR: The Custom Lua file must be a .lua file[/b]\r\n"),
              std::wstring::npos)
        << LogText(r.log);
    EXPECT_NE(r.log.find(L"[b]ERROR: File not found in archive:'lineA/missing.bin'[/b]\r\n"),
              std::wstring::npos)
        << LogText(r.log);
}

// The options ask only for the firmware, so the picture and the Lua file enabled in the stored
// settings must not be sent, although the stored language is used for the console text.
TEST_F(UpdateRun, DoesOnlyWhatItsOptionsAskInTheStoredLanguage) {
    // The window last chose French, a standby picture from a file and a custom Lua file.
    MemorySettings stored;
    stored.Write(L"Settings", L"Language", L"Français");
    stored.Write(L"Settings", L"Custom Standby Image Options", L"1");
    stored.Write(L"Settings", L"Custom Standby Image Path", File("standby.bmp"));
    stored.Write(L"Settings", L"Lua", L"1");
    stored.Write(L"Settings", L"Lua Path", File("custom.lua"));
    const JobResult r = RunJob(Update(L"i"), {}, &stored);
    EXPECT_EQ(r.code, 0) << LogText(r.log);
    EXPECT_EQ(r.Files(), std::vector<std::string>{"app.bin"});
    EXPECT_NE(r.log.find(L"Application de la mise à jour: LineA 5.2.0 - lineA/app.bin"),
              std::wstring::npos)
        << LogText(r.log);
    EXPECT_NE(r.log.find(L"Micrologiciel : envoyé\r\n"), std::wstring::npos) << LogText(r.log);
    // After the run the process language is English again, so the French of this run does not
    // carry into later tests.
    EXPECT_EQ(LanguageBase(), kLangEnglish);
}

// The window: the progress bar is empty whenever no transfer runs (before the first component,
// between components and at the end), never a full bar of range 0..0.
TEST_F(UpdateRun, ProgressBarIsEmptyWhileNoTransferRuns) {
    // Unlike RunJob, this drives the window itself through its controls on a simulator connected
    // and identified by the fixture.
    test::SimFixture f;
    ASSERT_TRUE(test::ConnectAndIdentify(f, {}));
    // The package is chosen and then opened from the held path; anything other than Loaded stops
    // the test.
    f.wnd->Updates().Held().Choose(*package_);
    ASSERT_EQ(f.wnd->Updates().Held().OpenPackage(f.wnd->Updates().Context(),
                                                  f.wnd->Updates().Held().Path()),
              OpenResult::Loaded);
    // The sample update is selected in the list, and the selection is then passed to the window
    // through OnCommand.
    f.controls.SetCurSel(ctl::kUpdatesList,
                         f.controls.FindStringExact(ctl::kUpdatesList, test::kSampleUpdateLabel));
    f.wnd->OnCommand(ctl::kUpdatesList, 1);
    // Fonts are unchecked because their package member is missing; otherwise that component would
    // fail.
    f.controls.SetChecked(ctl::kUseFonts, false);
    f.wnd->OnCommand(ctl::kUpload, 0);
    EXPECT_TRUE(f.controls.ProgressEmpty(ctl::kProgress));
    bool sawTransfer = false, fullBetween = false;
    // The predicate is checked as virtual time advances, up to the given bound. A full bar is
    // counted only when no sender is held and no boot step is held either, so the bootloader phase
    // may show progress without failing the check.
    ASSERT_TRUE(f.loop.RunUntil(
        [&] {
            ControllerSession& session = f.wnd->Session();
            const bool sending = session.Holds(session.Sender());
            sawTransfer |= sending && f.controls.GetProgressPos(ctl::kProgress) > 0;
            fullBetween |= !sending && !f.controls.ProgressEmpty(ctl::kProgress) &&
                           !session.Holds(session.Boot());
            return f.log.text.find(L"All updates performed, done.") != std::wstring::npos;
        },
        600000));
    // The first flag proves that the bar moved during at least one transfer, so the empty-bar
    // checks did not pass merely because the bar never moved.
    EXPECT_TRUE(sawTransfer);
    EXPECT_FALSE(fullBetween);
    EXPECT_TRUE(f.controls.ProgressEmpty(ctl::kProgress));
}

// The window meets a controller whose application is broken when the bootloader update reboots
// it: the firmware problem is said in a box, the controls come back, and the update list keeps
// the updates of the platform identified before, so that the firmware can be sent through the
// autobootloader, which mends the controller.
TEST_F(UpdateRun, WindowKeepsItsPlatformsUpdatesAfterAFirmwareProblem) {
    // LineB is for platform 40 with any model, and the identified controller is platform 21 model
    // 163, so only LineA is listed.
    const std::string catalog =
        "[Product_Lists]\nList_1=LineA\nList_2=LineB\n[LineA]\nVersion_1=A52\n"
        "[A52]\nPlatform_Model_1=21,163\nLabel=LineA 5.2.0\nFirmware=lineA/app.bin\n"
        "BootLoader=lineA/boot.bin\n"
        "[LineB]\nVersion_1=B20\n[B20]\nPlatform_Model_1=40,*\nLabel=LineB 2.0.0\n"
        "Firmware=lineB/app.bin\n";
    // The package is built in a "rescue" subfolder so that it does not disturb the suite's package
    // in the same temporary folder.
    const std::wstring package =
        FromUtf8(test::MakeCatalogPackage(dir_->path().string() + "/rescue", catalog,
                                          {{"lineA/app.bin", std::string(3000, 'a')},
                                           {"lineA/boot.bin", std::string(1000, 'b')},
                                           {"lineB/app.bin", std::string(2000, 'c')}}));
    sim::Profile profile = test::SimProfile();
    // With this fault, the application does not run after the bootloader update reboots the
    // controller.
    profile.faults.brokenApplication = true;
    test::SimFixture f;
    ASSERT_TRUE(test::ConnectAndIdentify(f, profile));
    f.wnd->Updates().Held().Choose(package);
    ASSERT_EQ(f.wnd->Updates().Held().OpenPackage(f.wnd->Updates().Context(),
                                                  f.wnd->Updates().Held().Path()),
              OpenResult::Loaded);
    ASSERT_EQ(f.controls.GetCount(ctl::kUpdatesList), 1);
    // Reselects the update each time, then checks exactly one of the firmware and bootloader boxes
    // before starting the upload.
    auto upload = [&](int component) {
        f.controls.SetCurSel(ctl::kUpdatesList, f.controls.FindStringExact(
                                                    ctl::kUpdatesList, test::kSampleUpdateLabel));
        f.wnd->OnCommand(ctl::kUpdatesList, 1);
        for (int box : {ctl::kUseFirmware, ctl::kUseBootloader})
            f.controls.SetChecked(box, box == component);
        f.wnd->OnCommand(ctl::kUpload, 0);
    };

    upload(ctl::kUseBootloader);
    ASSERT_TRUE(f.loop.RunUntil(
        [&] { return f.services.boxes.find(L"Problem with Firmware") != std::wstring::npos; },
        600000))
        << LogText(f.log.text);
    // A predicate that never holds just lets 1000 units of virtual time pass, so the window can
    // finish bringing its controls back before they are checked.
    f.loop.RunUntil([] { return false; }, 1000);
    EXPECT_TRUE(f.controls.IsEnabled(ctl::kUpload));
    EXPECT_TRUE(f.controls.IsEnabled(ctl::kUpdatesList));
    // The platform was identified before the bootloader step: another platform's firmware is
    // never offered for this controller.
    ASSERT_EQ(f.controls.GetCount(ctl::kUpdatesList), 1);
    EXPECT_EQ(f.controls.GetItemText(ctl::kUpdatesList, 0), test::kSampleUpdateLabel);

    // Waits for both the closing line and the session reporting the application as its interpreter
    // again, so the controller has been mended and not only sent a file.
    upload(ctl::kUseFirmware);
    ASSERT_TRUE(f.loop.RunUntil(
        [&] {
            return f.log.text.find(L"All updates performed, done.") != std::wstring::npos &&
                   f.wnd->Session().Known().interpreter == Interpreter::Application;
        },
        600000))
        << LogText(f.log.text);
    // The firmware must be the one file recorded, received by the autobootloader program, with no
    // protocol violations logged by the simulator.
    ASSERT_EQ(f.Summary().files.size(), 1u) << LogText(f.log.text);
    EXPECT_EQ(f.Summary().files[0].name, "app.bin");
    EXPECT_EQ(f.Summary().files[0].program, sim::Program::Autobootloader);
    EXPECT_TRUE(f.Summary().violations.empty());
}

}  // namespace
}  // namespace tw
