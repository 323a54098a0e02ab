// Arbitrary receiver bytes for the YMODEM sender: any mix of C, ACK, NAK, CAN and noise, with
// pauses, must end in exactly one result and never read outside the file.
//
// Input: one byte choosing the file size (0 to 255 KiB-ish blocks of 100 bytes), then chunks of
// [length][wait in 50 ms units][length bytes].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_port.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "wnd_fixture.h"

namespace {

struct MemorySource : tw::YmodemSource {
    std::string data;
    std::size_t pos = 0;
    std::string TransferName() const override { return "dir/fw.bin"; }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(data.size()); }
    bool Seek(std::uint32_t offset) override {
        if (offset > data.size()) std::abort();
        pos = offset;
        return true;
    }
    bool Read(std::uint8_t* b, std::size_t n, std::size_t* got) override {
        *got = std::min(n, data.size() - pos);
        std::copy(data.begin() + pos, data.begin() + pos + *got, b);
        pos += *got;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    tw::test::FakeSerial serial;
    tw::test::WndFixture f;
    serial.wire.loop = &f.loop;
    f.Make(serial);
    f.tap.capture = true;
    if (!f.wnd->ConnectPort(L"FAKE")) std::abort();
    f.wnd->Identify().Run(tw::MachineEvent::Reset);
    serial.wire.Take();
    MemorySource source;
    source.data.assign(data[0] * 100u, 'd');
    f.wnd->activeMachine = tw::kYmodemSender;
    f.wnd->Sender().SetSource(&source);
    f.wnd->Sender().Run(tw::MachineEvent::Reset);

    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 2);
        const unsigned wait = data[at + 1] * 50u;
        serial.wire.Send(std::string(reinterpret_cast<const char*>(data + at + 2), n));
        f.loop.RunFor(wait);
        serial.wire.Take();
        at += 2 + n;
    }
    // Every wait of the sender is bounded: a silent receiver ends the transfer.
    f.loop.RunFor(200000);
    if (f.tap.results.size() != 1) std::abort();
    f.wnd->DisconnectPort();
    return 0;
}
