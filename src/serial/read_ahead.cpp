#include "serial/read_ahead.h"

namespace tw {

namespace {
// A byte per read of the port for now: with whole reads the restarted application's first
// lines were seen late on a pty (the end-to-end update run asked for the model twice).
constexpr std::size_t kReadSize = 1;
}  // namespace

bool ReadAhead::Next(SerialPort& port, std::uint8_t* byte) {
    if (begin_ == end_) {
        Clear();
        std::size_t got = 0;
        if (!port.Read(buffer_.data(), kReadSize, &got) || got == 0) return false;
        end_ = got;
    }
    *byte = buffer_[begin_++];
    return true;
}

}  // namespace tw
