// A controller session alone on a loop, with no face: nothing is shown, the loop's events go to
// the session as a face routes them, and each transfer result goes to `onResult`. The
// benchmark and the fuzz targets drive the machines through it.
#pragma once

#include <cstdint>
#include <functional>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "session/controller_session.h"

namespace tw::test {

class QuietSessionListener : public SessionListener {
  public:
    void OnDeviceInfoChanged() override {}
    void OnModelChanged() override {}
    void OnPlatformChanged() override {}
    void OnLineTaken() override {}
    void OnPlatformRead() override {}
    void OnIdentified() override {}
    void OnIdentifyIdle() override {}
    // Told of each change of a light, when set.
    std::function<void(Light)> onLight;
    void OnLightChanged(Light light) override {
        if (onLight) onLight(light);
    }
    void OnBusy(bool) override {}
    void OnBootGaveUp(bool) override {}
    // Told each time the open port no longer answers, when set.
    std::function<void()> onPortUnanswered;
    void OnPortUnanswered() override {
        if (onPortUnanswered) onPortUnanswered();
    }
};

class NullLog : public LogOutput {
  public:
    void Write(int, const TextRef&) override {}
};

class SessionRouter : public EventSink {
  public:
    explicit SessionRouter(ControllerSession& session) : session_(session) {}
    std::function<void(TransferResult)> onResult;

    void OnTimer(unsigned id) override { session_.HandleTimer(id); }
    void OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t) override {
        if (session_.HandleMessage(msg)) return;
        if (msg == kMsgTransferResult && onResult) onResult(static_cast<TransferResult>(wparam));
    }

  private:
    ControllerSession& session_;
};

}  // namespace tw::test
