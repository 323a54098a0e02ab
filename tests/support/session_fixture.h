// A controller session alone on a loop, with no face: nothing is shown, and each transfer result
// goes to `onResult`. The benchmark and the fuzz targets drive the machines through it.
#pragma once

#include <cstdint>
#include <functional>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "session/controller_session.h"

namespace tw::test {

// Hears a session's lights and the loss of its port, when told what to do with them.
class SessionTaps : public ControllerView, public RunObserver {
  public:
    std::function<void(Light)> onLight;
    std::function<void()> onPortUnanswered;

    void OnLightChanged(Light light) override {
        if (onLight) onLight(light);
    }
    void OnPortUnanswered() override {
        if (onPortUnanswered) onPortUnanswered();
    }
    void OnDeviceInfoChanged() override {}
    void OnModelChanged() override {}
    void OnLineTaken() override {}
    void OnPlatformRead() override {}
    void OnIdentifyIdle() override {}
    void OnSilent() override {}
    void OnIdentityChanged() override {}
};

class NullLog : public LogOutput {
  public:
    void Write(int, const TextRef&) override {}
};

// Stands for the operation a face would run: each transfer result goes to `onResult`.
class ResultCatcher : public SessionOperation {
  public:
    explicit ResultCatcher(ControllerSession& session) : session_(session) { session_.Join(*this); }
    ~ResultCatcher() override { session_.Leave(*this); }
    ResultCatcher(const ResultCatcher&) = delete;
    ResultCatcher& operator=(const ResultCatcher&) = delete;

    std::function<void(TransferResult)> onResult;

    bool HandleMessage(unsigned msg, std::uintptr_t wparam) override {
        if (msg != kMsgTransferResult) return false;
        if (onResult) onResult(static_cast<TransferResult>(wparam));
        return true;
    }

  private:
    ControllerSession& session_;
};

// A session that tells `taps` of its lights and port.
inline SessionDeps TappedDeps(EventLoop& loop, SerialSystem& serial, LogOutput& log,
                              SessionTaps& taps) {
    SessionDeps deps(loop, serial, log);
    deps.view = &taps;
    deps.run = &taps;
    return deps;
}

}  // namespace tw::test
