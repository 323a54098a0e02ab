// The main window's logic against the in-process controller simulator, in virtual time.
#pragma once

#include <memory>

#include "controller_sim/in_process_link.h"
#include "wnd_fixture.h"

namespace tw::test {

struct SimFixture : WndFixture {
    std::unique_ptr<sim::InProcessLink> link;

    void Start(const sim::Profile& profile) {
        link = std::make_unique<sim::InProcessLink>(loop, profile);
        link->Start();
        Make(*link);
    }
    sim::Controller& Device() { return link->controller(); }
    const sim::Summary& Summary() { return link->controller().summary(); }
};

}  // namespace tw::test
