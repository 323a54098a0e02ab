// The window logic's port and event loop as the machines' link, and its controls and history as
// a transfer's listener. Every effect goes where it went before: a result is posted through the
// loop (MSG_TRANSFER_RESULT), never handled inside the sender's call.
#pragma once

#include "protocol/link.h"
#include "protocol/ymodem_sender.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"

namespace tw {

class WndLink : public Link {
  public:
    explicit WndLink(MainWnd& w) : w_(w) {}
    bool Write(const void* data, std::size_t count) override { return w_.WritePort(data, count); }
    using Link::Write;
    bool ReadByte(std::uint8_t* byte) override { return w_.ReadPortByte(byte); }
    std::uint32_t InputQueue() override {
        std::uint32_t in = 0, out = 0;
        w_.QueryPortQueues(&in, &out);
        return in;
    }
    int Reopen() override { return w_.ReopenPort(); }
    void Sleep(unsigned ms) override { w_.Loop().Sleep(ms); }
    std::uint64_t NowMs() override { return w_.Loop().NowMs(); }
    void StartTimeout(unsigned ms) override { w_.StartProtocolTimer(ms); }
    void StopTimeout() override { w_.StopProtocolTimer(); }
    void RunAgain() override { w_.KickMachine(); }

  private:
    MainWnd& w_;
};

class WndTransferView : public TransferListener {
  public:
    explicit WndTransferView(MainWnd& w) : w_(w) {}
    void OnTransferStarted(std::uint32_t size) override {
        w_.Ctl().SetProgressPos(ctl::kProgress, 0);
        w_.Ctl().SetProgressRange(ctl::kProgress, 0, size);
    }
    void OnTransferProgress(std::uint32_t offset) override {
        w_.Ctl().SetProgressPos(ctl::kProgress, offset);
    }
    void OnSourceFailed() override { w_.Line(2, 1017); }  // "ERROR: Failed during file seek"
    void OnTransferResult(TransferResult result) override {
        w_.Loop().PostMsg(kMsgTransferResult, static_cast<std::uintptr_t>(result), 0);
    }

  private:
    MainWnd& w_;
};

}  // namespace tw
