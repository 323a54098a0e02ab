// Arbitrary controller output for the identification machine, and for the boot machine taking
// any component (handing over to the YMODEM sender when the bootloader asks for the file). This
// reaches the line assembly, the line classifier and the reply frame decoder as they run.
//
// Input: one scenario byte (bit 3 set: boot machine for step (bits 0-2) % 7; clear:
// identification), then chunks of [length][wait in 25 ms units][length bytes]. After the last
// chunk the virtual clock runs on so every time-out fires.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chunked_input.h"
#include "package/components.h"
#include "protocol/boot_machine.h"
#include "protocol/frame_codec.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "session_stand_in.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The decoder on its own, on the same bytes as one line.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    tw::ReplyFrame frame;
    if (tw::IsValidReply(raw) && tw::DecodeReply(raw.substr(1), &frame) &&
        frame.dataLength > tw::ReplyFrame::kMaxData)
        std::abort();

    SessionStandIn f;
    tw::ControllerSession& session = f.session;
    if (!session.Open(L"FAKE", nullptr)) std::abort();
    tw::test::MemorySource& source = ReusedSource("fw.bin", 1500, 'x');
    const bool boot = (data[0] & 8) != 0;
    if (boot) {
        // As an update starts a component once the controller is known.
        tw::Controller known;
        known.interpreter = tw::Interpreter::Application;
        known.zigbee = tw::ZigbeeDetect::Internal;
        session.AssumeController(known);
        session.Sender().SetSource(&source);
        const int step = (data[0] & 7) % tw::kComponentCount;
        session.Boot().SetComponent(step, tw::kComponents[step].boot);
        f.lease = session.Hold(session.Boot());
        session.Boot().Run(tw::MachineEvent::DataAvailable);
    }
    PlayChunks(data, size, 1, 25u, f.serial.wire, f.loop);
    f.loop.RunFor(90000);
    // At most one result per component, whatever the controller said.
    if (f.results > 1) std::abort();
    return 0;
}
