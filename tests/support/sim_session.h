// A controller session with no face against the in-process controller simulator, in virtual
// time: the machines on their own, their history captured, each transfer result recorded.
#pragma once

#include <memory>
#include <vector>

#include "base/virtual_loop.h"
#include "capture_log.h"
#include "controller_sim/in_process_link.h"
#include "session/controller_session.h"
#include "session_fixture.h"

namespace tw::test {

struct SimSession {
    VirtualLoop loop;
    std::unique_ptr<sim::InProcessLink> link;
    SessionTaps listener;
    CaptureLog log;
    std::unique_ptr<ControllerSession> session;
    std::unique_ptr<ResultCatcher> router;
    std::vector<TransferResult> results;

    void Start(const sim::Profile& profile) {
        link = std::make_unique<sim::InProcessLink>(loop, profile);
        link->Start();
        session = std::make_unique<ControllerSession>(TappedDeps(loop, *link, log, listener));
        router = std::make_unique<ResultCatcher>(*session);
        router->onResult = [this](TransferResult r) { results.push_back(r); };
    }
    bool Connect() { return session->Open(link->DevicePath(L"SIM"), nullptr); }
    ControllerSession& S() { return *session; }
    sim::Controller& Device() { return link->controller(); }
    const sim::Summary& Summary() { return link->controller().summary(); }
    ~SimSession() {
        router.reset();
        if (session) session->Close();
    }
};

}  // namespace tw::test
