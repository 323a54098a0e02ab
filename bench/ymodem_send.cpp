// ymodem_send [--timing] DEVICE FILE
//
// Sends FILE to a YMODEM receiver on DEVICE (a tty or pty path) with the program's own sender,
// event loop and serial port, as an update sends a component, but without identifying the far
// end first: the line goes to the sender as soon as the port is open. Prints the result; exits
// 0 when the transfer succeeded, 1 when it did not, 2 on a usage or open error. --timing adds
// the time from the first data block to the result, and the time spent waiting before resending
// data blocks, on standard error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/poll_loop_posix.h"
#include "package/transfer_source.h"
#include "send_harness.h"

namespace {

// The sender's view of the file, as an update gives it a component.
class FileSource : public tw::YmodemSource {
  public:
    FileSource(tw::TransferSource& source, std::string name)
        : source_(source), name_(std::move(name)) {}
    std::string TransferName() const override { return name_; }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(source_.Size()); }
    bool Seek(std::uint32_t offset) override { return source_.Seek(offset); }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t* got) override {
        return source_.Read(buffer, count, got);
    }

  private:
    tw::TransferSource& source_;
    std::string name_;
};

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    bool timing = false;
    int at = 1;
    if (at < argc && std::strcmp(argv[at], "--timing") == 0) {
        timing = true;
        ++at;
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: ymodem_send [--timing] DEVICE FILE\n");
        return 2;
    }
    const std::string device = argv[at];
    const std::string file = argv[at + 1];

    tw::PollLoop loop;
    std::unique_ptr<tw::SerialSystem> system = tw::MakeSystemSerial();
    bench::SendSession session(loop, *system, Seconds);

    tw::TransferSource transfer;
    if (!transfer.Open(nullptr, tw::FromUtf8(file), nullptr, false, session.log)) {
        std::fprintf(stderr, "ymodem_send: cannot read %s\n", file.c_str());
        return 2;
    }
    FileSource source(transfer, file);
    if (!session.Connect(tw::FromUtf8(device), source)) return 2;
    const bool ok = session.Run();

    std::printf("%s\n", session.ResultText().c_str());
    std::fflush(stdout);
    if (timing && session.Span() >= 0) {
        std::fprintf(stderr, "first data block to result: %.6f s\n", session.Span());
        std::fprintf(stderr, "waiting to resend data blocks: %.6f s\n", session.ResendWait());
    }
    session.session.Close();
    return ok ? 0 : 1;
}
