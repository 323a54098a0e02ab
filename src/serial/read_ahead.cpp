#include "serial/read_ahead.h"

namespace tw {

bool ReadAhead::Next(SerialPort& port, std::uint8_t* byte) {
    if (begin_ == end_) {
        Clear();
        std::size_t got = 0;
        if (!port.Read(buffer_.data(), buffer_.size(), &got) || got == 0) return false;
        end_ = got;
    }
    *byte = buffer_[begin_++];
    return true;
}

}  // namespace tw
