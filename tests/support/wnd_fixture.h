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

struct RecordingServices : QuietWindowServices {
    std::wstring boxes;
    int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) override {
        boxes += caption.Resolve() + L": " + text.Resolve() + L"\n";
        return QuietWindowServices::ShowMessage(caption, text, flags);
    }
};

// Stands between the loop and the window: transfer results can be taken away from the
// sequencer and recorded, so a machine can be tested on its own.
struct ResultTap : EventSink {
    EventSink* next = nullptr;
    bool capture = false;
    std::vector<TransferResult> results;
    void OnTimer(unsigned id) override { next->OnTimer(id); }
    void OnMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        if (capture && msg == kMsgTransferResult) {
            results.push_back(static_cast<TransferResult>(w));
            return;
        }
        next->OnMessage(msg, w, l);
    }
};

struct WndFixture {
    VirtualLoop loop;
    ResultTap tap;
    MemoryControls controls;
    MemorySettings settings;
    CaptureLog log;
    RecordingServices services;
    std::unique_ptr<MainWnd> wnd;

    void Make(SerialSystem& serial) {
        MainWndDeps deps{loop, serial, controls, settings, log, services};
        deps.periodicPortSearch = false;
        wnd = std::make_unique<MainWnd>(deps);
        tap.next = wnd.get();
        loop.SetSink(&tap);
    }
};

}  // namespace tw::test
