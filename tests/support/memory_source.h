// A file to send, held in memory, for the YMODEM sender's tests and fuzz targets.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "protocol/ymodem_sender.h"

namespace tw::test {

struct MemorySource : YmodemSource {
    std::string name = "fw.bin";
    std::string data;
    bool failSeek = false;
    std::size_t pos = 0;

    std::string TransferName() const override { return name; }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(data.size()); }
    bool Seek(std::uint32_t offset) override {
        // The sender never seeks past what it announced in block 0.
        if (offset > data.size()) std::abort();
        pos = offset;
        return !failSeek;
    }
    bool Read(std::uint8_t* b, std::size_t n, std::size_t* got) override {
        *got = std::min(n, data.size() - pos);
        std::copy(data.begin() + pos, data.begin() + pos + *got, b);
        pos += *got;
        return true;
    }
};

}  // namespace tw::test
