// Takes each transfer result as the update sequencer does: the machines are reset at once, so
// bytes that arrive later go to the idle identification machine. A second result for the same
// component would have to be posted before the first was handled.
#pragma once

#include "base/event_loop.h"
#include "protocol/boot_machine.h"
#include "protocol/ymodem_sender.h"
#include "ui/main_wnd.h"

struct SequencerStandIn : tw::EventSink {
    tw::MainWnd* wnd = nullptr;
    int results = 0;
    void OnTimer(unsigned id) override { wnd->OnTimer(id); }
    void OnMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        if (msg != tw::kMsgTransferResult) return wnd->OnMessage(msg, w, l);
        ++results;
        wnd->Session().Sender().Run(tw::MachineEvent::Reset);
        wnd->Session().Boot().Run(tw::MachineEvent::Reset);
        wnd->Session().activeMachine = tw::kIdentifyMachine;
    }
};
