// A controller session with no face on a fake port, taking each transfer result as the update
// does: the machines are reset at once and the line given back, so bytes that arrive later go to
// the idle identification machine. A second result for the same component would have to be posted
// before the first was handled.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/virtual_loop.h"
#include "fake_port.h"
#include "memory_source.h"
#include "session/controller_session.h"
#include "session_fixture.h"

struct SessionStandIn {
    tw::test::FakeSerial serial;
    tw::VirtualLoop loop;
    tw::test::NullLog log;
    tw::ControllerSession session{tw::SessionDeps(loop, serial, log)};
    tw::test::ResultCatcher router{session};
    // The line, lent to the machine under test.
    tw::LineLease lease;
    int results = 0;

    SessionStandIn() {
        serial.wire.loop = &loop;
        serial.wire.keepWritten = false;
        router.onResult = [this](tw::TransferResult) {
            ++results;
            session.Sender().Run(tw::MachineEvent::Reset);
            session.Boot().Run(tw::MachineEvent::Reset);
            lease.Return();
        };
        // Minutes of virtual time pass in a few steps: the 15 ms ticks with nothing to see are
        // passed over.
        loop.SetQuietTimer(tw::kTimerPortPoll, [this] { return session.PollIdle(); });
    }
    ~SessionStandIn() { session.Close(); }
    SessionStandIn(const SessionStandIn&) = delete;
    SessionStandIn& operator=(const SessionStandIn&) = delete;
};

// The file the sender reads: a fresh source each time but for its buffer, kept from one input to
// the next; allocated anew (up to 25 KiB) it took fresh pages on every input.
inline tw::test::MemorySource& ReusedSource(const char* name, std::size_t size, char fill) {
    static tw::test::MemorySource source;
    std::string buffer = std::move(source.data);
    source = tw::test::MemorySource{};
    source.name = name;
    buffer.assign(size, fill);
    source.data = std::move(buffer);
    return source;
}
