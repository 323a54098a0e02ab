// ymodem_line_rate [BYTES]
//
// The sender's throughput on a 115200-baud line: a file of BYTES (default 1 MiB) sent to the
// simulated controller's autobootloader in virtual time, every byte in both directions paced
// at the line rate. Prints the bytes per second from the first data block to the result and
// that rate as a fraction of the line's 11,520 bytes/s; exits 1 when the transfer failed or
// the controller did not store the file as sent.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/virtual_loop.h"
#include "controller_sim/in_process_link.h"
#include "send_harness.h"

namespace {

constexpr double kLineBytesPerSecond = 11520.0;

class MemorySource : public tw::YmodemSource {
  public:
    explicit MemorySource(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    std::string TransferName() const override { return "rate.bin"; }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(data_.size()); }
    bool Seek(std::uint32_t offset) override {
        if (offset > data_.size()) return false;
        at_ = offset;
        return true;
    }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t* got) override {
        *got = std::min(count, data_.size() - at_);
        std::memcpy(buffer, data_.data() + at_, *got);
        at_ += *got;
        return true;
    }
    const std::vector<std::uint8_t>& Data() const { return data_; }

  private:
    std::vector<std::uint8_t> data_;
    std::size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024 * 1024;
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 10));
    MemorySource source(std::move(data));

    tw::VirtualLoop loop;
    sim::Profile profile;
    profile.start = sim::Program::Autobootloader;
    sim::LinkOptions options;
    options.byteTimeNs = sim::kByteTimeNs115200;
    sim::InProcessLink link(loop, profile, options);
    link.Start();

    bench::SendSession session(loop, link, [&loop] { return loop.NowMs() / 1000.0; });
    if (!session.Connect(L"SIM", source)) return 1;
    // The firmware key: the autobootloader prompts for the file and starts asking with C.
    session.session.Write("1");
    const bool ok = session.Run();

    const auto& files = link.controller().summary().files;
    const bool stored = files.size() == 1 && files[0].data == source.Data();
    const double span = session.Span();
    std::printf("result %s, file stored %s\n", session.ResultText().c_str(),
                stored ? "intact" : "NOT as sent");
    if (span > 0) {
        const double rate = size / span;
        std::printf("bytes %zu, first data block to result %.3f s (virtual)\n", size, span);
        std::printf("throughput %.1f bytes/s, fraction of line rate %.4f\n", rate,
                    rate / kLineBytesPerSecond);
    }
    session.session.Close();
    return ok && stored ? 0 : 1;
}
