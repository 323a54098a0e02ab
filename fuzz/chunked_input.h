// The fuzz input's chunks played to the program as the far end: [length][wait][length bytes],
// each chunk followed by the wait (in units of `waitUnitMs`) on the virtual clock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/virtual_loop.h"
#include "fake_port.h"

inline void PlayChunks(const std::uint8_t* data, std::size_t size, std::size_t at,
                       unsigned waitUnitMs, tw::test::FakeWire& wire, tw::VirtualLoop& loop) {
    while (at + 2 <= size) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 2);
        wire.Send(std::string_view(reinterpret_cast<const char*>(data + at + 2), n));
        loop.RunFor(data[at + 1] * waitUnitMs);
        at += 2 + n;
    }
}
