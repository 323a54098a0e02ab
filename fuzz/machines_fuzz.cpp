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
#include "fake_port.h"
#include "memory_source.h"
#include "package/components.h"
#include "protocol/boot_machine.h"
#include "protocol/frame_codec.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "sequencer_stand_in.h"
#include "wnd_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The decoder on its own, on the same bytes as one line.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    tw::ReplyFrame frame;
    if (tw::IsValidReply(raw) && tw::DecodeReply(raw.substr(1), &frame) &&
        frame.dataLength > tw::ReplyFrame::kMaxData)
        std::abort();

    tw::test::FakeSerial serial;
    tw::test::WndFixture f;
    serial.wire.loop = &f.loop;
    f.Make(serial);
    SequencerStandIn sequencer;
    sequencer.wnd = f.wnd.get();
    f.loop.SetSink(&sequencer);
    if (!f.wnd->ConnectPort(L"FAKE")) std::abort();
    tw::test::MemorySource source;
    source.data.assign(1500, 'x');
    const bool boot = (data[0] & 8) != 0;
    if (boot) {
        // As the sequencer starts a component once the controller is known.
        f.wnd->Session().controller.interpreter = tw::Interpreter::Application;
        f.wnd->Session().controller.zigbee = tw::ZigbeeDetect::Internal;
        f.wnd->Session().Sender().SetSource(&source);
        const int step = (data[0] & 7) % tw::kComponentCount;
        f.wnd->Session().Boot().SetComponent(step, tw::kComponents[step].boot);
        f.wnd->Session().activeMachine = tw::kBootMachine;
        f.wnd->Session().Boot().Run(tw::MachineEvent::DataAvailable);
    }
    PlayChunks(data, size, 1, 25u, serial.wire, f.loop);
    f.loop.RunFor(90000);
    // At most one result per component, whatever the controller said.
    if (sequencer.results > 1) std::abort();
    f.wnd->DisconnectPort();
    f.loop.SetSink(nullptr);
    return 0;
}
