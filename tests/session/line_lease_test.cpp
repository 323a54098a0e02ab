// The line as the session lends it, and the port's input as the machines take it, on a session
// with no face over a scripted port.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/virtual_loop.h"
#include "fake_port.h"
#include "memory_source.h"
#include "session/controller_session.h"
#include "session_fixture.h"

namespace tw {
namespace {

struct BareSession {
    test::FakeSerial serial;
    VirtualLoop loop;
    test::NullLog log;
    ControllerSession session{SessionDeps(loop, serial, log)};

    BareSession() { serial.wire.loop = &loop; }
    ~BareSession() { session.Close(); }
};

// An operation's machine: what it was told, one letter an event (Data, Timer, Reset).
struct Probe : ProtocolMachine {
    std::string events;
    bool restarting = false;
    void Run(MachineEvent event) override { events += "DTR"[static_cast<int>(event)]; }
    bool RestartAsked() const override { return restarting; }
};

TEST(LineLeaseTest, TheLineIsTheBorrowersUntilTheLeaseEnds) {
    BareSession f;
    ControllerSession& s = f.session;
    Probe probe;
    probe.restarting = true;
    {
        LineLease lease = s.Hold(probe);
        EXPECT_TRUE(s.Holds(probe));
        EXPECT_FALSE(s.Idle());
        EXPECT_TRUE(s.RestartAsked());
        s.RunAgain();
        f.loop.RunFor(0);
        EXPECT_EQ(probe.events, "D");
        // Moved, the lease still lends the line; the moved-from one gives nothing back.
        LineLease kept = std::move(lease);
        lease.Return();
        EXPECT_TRUE(s.Holds(probe));
        EXPECT_TRUE(kept.Held());
        EXPECT_FALSE(lease.Held());
    }
    EXPECT_TRUE(s.Idle());
    EXPECT_FALSE(s.RestartAsked());
    s.RunAgain();
    f.loop.RunFor(0);
    EXPECT_EQ(probe.events, "D");
}

TEST(LineLeaseTest, ALaterLeaseOrTheReturnToIdleEndsAnEarlierOne) {
    BareSession f;
    ControllerSession& s = f.session;
    Probe first, second;
    LineLease earlier = s.Hold(first);
    LineLease later = s.Hold(second);
    EXPECT_FALSE(earlier.Held());
    earlier.Return();
    EXPECT_TRUE(s.Holds(second));

    // The session takes the line back itself: the borrower starts afresh with its own machines,
    // and the lease's end leaves the line where it is.
    s.ReturnToIdle();
    EXPECT_EQ(second.events, "R");
    EXPECT_EQ(first.events, "");
    EXPECT_TRUE(s.Idle());
    LineLease third = s.Hold(first);
    later.Return();
    EXPECT_TRUE(s.Holds(first));
}

TEST(SessionInputTest, AReadHoldingSeveralAnswersLosesAndReordersNone) {
    BareSession f;
    ControllerSession& s = f.session;
    ASSERT_TRUE(s.Open(L"FAKE", nullptr));
    test::MemorySource source;
    source.data.assign(3000, 'f');
    const LineLease lease = s.Hold(s.Sender());
    s.Sender().SetSource(&source);
    s.Sender().Run(MachineEvent::Reset);
    f.serial.wire.Take();

    // Three C ask for block 0, its ACK and a C for the data, all in one delivery. In another
    // order, or with one lost, block 1 would not follow within the pause.
    f.serial.wire.Send("CCC\6C");
    f.loop.RunFor(200);
    const std::string written = f.serial.wire.Take();
    ASSERT_EQ(written.size(), 133u + 1029u);
    EXPECT_EQ(written.substr(0, 3), std::string("\1\0\xFF", 3));
    EXPECT_EQ(written.substr(133, 3), std::string("\2\1\xFE", 3));
    EXPECT_EQ(s.Sender().State(), YmodemSender::AwaitBlockAck);
}

}  // namespace
}  // namespace tw
