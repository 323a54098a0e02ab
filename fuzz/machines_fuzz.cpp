// Arbitrary controller output for the identification machine, and for the boot machine taking
// any component (handing over to the YMODEM sender when the bootloader asks for the file). This
// reaches the line assembly, the line classifier and the reply frame decoder as they run.
//
// Input: one scenario byte (bit 3 set: boot machine for step (bits 0-2) % 7; clear:
// identification), then chunks of [length][wait in 25 ms units][length bytes]. After the last
// chunk the virtual clock runs on so every time-out fires.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_port.h"
#include "protocol/boot_machine.h"
#include "protocol/frame_codec.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "wnd_fixture.h"

namespace {

struct MemorySource : tw::YmodemSource {
    std::string data = std::string(1500, 'x');
    std::size_t pos = 0;
    std::string TransferName() const override { return "fw.bin"; }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(data.size()); }
    bool Seek(std::uint32_t offset) override {
        pos = std::min<std::size_t>(offset, data.size());
        return true;
    }
    bool Read(std::uint8_t* b, std::size_t n, std::size_t* got) override {
        *got = std::min(n, data.size() - pos);
        std::copy(data.begin() + pos, data.begin() + pos + *got, b);
        pos += *got;
        return true;
    }
};

// Takes each result as the update sequencer does: the machines are reset at once, so bytes
// that arrive later go to the idle identification machine. A second result for the same
// component would have to be posted before the first was handled.
struct SequencerStandIn : tw::EventSink {
    tw::MainWnd* wnd = nullptr;
    int results = 0;
    void OnTimer(unsigned id) override { wnd->OnTimer(id); }
    void OnMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        if (msg != tw::kMsgTransferResult) return wnd->OnMessage(msg, w, l);
        ++results;
        wnd->Sender().Run(tw::MachineEvent::Reset);
        wnd->Boot().Run(tw::MachineEvent::Reset);
        wnd->activeMachine = tw::kIdentifyMachine;
    }
};

}  // namespace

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
    MemorySource source;
    const bool boot = (data[0] & 8) != 0;
    if (boot) {
        // As the sequencer starts a component once the controller is known.
        f.wnd->interpreter = tw::Interpreter::Application;
        f.wnd->zigbeeDetect = tw::ZigbeeDetect::Internal;
        f.wnd->Sender().SetSource(&source);
        f.wnd->activeStep = (data[0] & 7) % 7;
        f.wnd->activeMachine = tw::kBootMachine;
        f.wnd->Boot().Run(tw::MachineEvent::DataAvailable);
    }
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 2);
        const unsigned wait = data[at + 1] * 25u;
        serial.wire.Send(std::string(reinterpret_cast<const char*>(data + at + 2), n));
        f.loop.RunFor(wait);
        serial.wire.Take();
        at += 2 + n;
    }
    f.loop.RunFor(90000);
    // At most one result per component, whatever the controller said.
    if (sequencer.results > 1) std::abort();
    f.wnd->DisconnectPort();
    f.loop.SetSink(nullptr);
    return 0;
}
