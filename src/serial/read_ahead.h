// The port's input as the machines take it, a byte at a time, from what was read of the port
// and not yet taken, which counts as waiting input as it did in the port's queue. Each read of
// the port takes one byte for now (see read_ahead.cpp); the buffer holds what a larger read
// brings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "serial/serial_port.h"

namespace tw {

class ReadAhead {
  public:
    // Larger than what a controller sends between two of the machines' turns.
    static constexpr std::size_t kCapacity = 4096;

    // The next byte: the oldest one read before, or the first of one read of what `port` has.
    // False when nothing is waiting or the read failed.
    bool Next(SerialPort& port, std::uint8_t* byte);
    // Bytes read from the port and not yet taken.
    std::size_t Held() const { return end_ - begin_; }
    // Drops them (the port they came from is closed).
    void Clear() { begin_ = end_ = 0; }

  private:
    std::array<std::uint8_t, kCapacity> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace tw
