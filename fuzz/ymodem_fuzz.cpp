// Arbitrary receiver bytes for the YMODEM sender: any mix of C, ACK, NAK, CAN and noise, with
// pauses, must never give two results for one file nor read outside the file.
//
// Input: one byte choosing the file size (0 to 255 KiB-ish blocks of 100 bytes), then chunks of
// [length][wait in 50 ms units][length bytes].
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chunked_input.h"
#include "protocol/boot_machine.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "session_stand_in.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    SessionStandIn f;
    tw::ControllerSession& session = f.session;
    if (!session.Open(L"FAKE", nullptr)) std::abort();
    session.Identify().Run(tw::MachineEvent::Reset);
    tw::test::MemorySource& source = ReusedSource("dir/fw.bin", data[0] * 100u, 'd');
    f.lease = session.Hold(session.Sender());
    session.Sender().SetSource(&source);
    session.Sender().Run(tw::MachineEvent::Reset);
    // The hand-over from the boot machine.
    session.Sender().Run(tw::MachineEvent::DataAvailable);

    PlayChunks(data, size, 1, 50u, f.serial.wire, f.loop);
    // A silent receiver during the data blocks is waited for without end (every 10 s the block
    // goes again), so only "never two results" is checked, not "always one".
    f.loop.RunFor(200000);
    if (f.results > 1) std::abort();
    return 0;
}
