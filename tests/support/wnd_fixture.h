// The main window's logic on a virtual clock with in-memory controls and settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/log_output.h"
#include "base/memory_settings.h"
#include "base/text_format.h"
#include "base/virtual_loop.h"
#include "base/window_services.h"
#include "capture_log.h"
#include "memory_controls.h"
#include "ui/main_wnd.h"

namespace tw::test {

// Each message box is recorded as a "caption: text" line before the quiet base gives its answer,
// so tests can check what would have been shown.
struct RecordingServices : QuietWindowServices {
    std::wstring boxes;
    int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) override {
        boxes += caption.Resolve() + L": " + text.Resolve() + L"\n";
        return QuietWindowServices::ShowMessage(caption, text, flags);
    }
};

// The window is declared last, so it is built after, and destroyed before, the loop, controls,
// settings, log and services it is made from.
struct WndFixture {
    VirtualLoop loop;
    MemoryControls controls;
    MemorySettings settings;
    CaptureLog log;
    RecordingServices services;
    std::unique_ptr<MainWnd> wnd;

    void Make(SerialSystem& serial) {
        MainWndDeps deps{loop, serial, controls, settings, log, services};
        // With periodic port search off, the window runs no timed port searching of its own on the
        // virtual clock.
        deps.periodicPortSearch = false;
        wnd = std::make_unique<MainWnd>(deps);
    }
};

}  // namespace tw::test
