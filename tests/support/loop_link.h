// One protocol machine alone on a virtual clock: what it writes collects in `written`, what it
// reads comes from `input`, its time-out and "run again" come back to it through the loop.
// No window, no port: the machine's contract with its link and nothing else.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "base/virtual_loop.h"
#include "protocol/link.h"
#include "protocol/ymodem_sender.h"

namespace tw::test {

struct LoopLink : Link, EventSink {
    VirtualLoop loop;
    ProtocolMachine* machine = nullptr;
    std::string written;
    std::deque<std::uint8_t> input;

    LoopLink() { loop.SetSink(this); }
    bool Write(const void* data, std::size_t count) override {
        written.append(static_cast<const char*>(data), count);
        return true;
    }
    using Link::Write;
    bool ReadByte(std::uint8_t* byte) override {
        if (input.empty()) return false;
        *byte = input.front();
        input.pop_front();
        return true;
    }
    bool InputQueue(std::uint32_t* in) override {
        *in = static_cast<std::uint32_t>(input.size());
        return true;
    }
    int Reopen() override { return 0; }
    void Sleep(unsigned ms) override { loop.Sleep(ms); }
    std::uint64_t NowMs() override { return loop.NowMs(); }
    void StartTimeout(unsigned ms) override { loop.SetTimer(kTimerProtocol, ms); }
    void StopTimeout() override { loop.KillTimer(kTimerProtocol); }
    void RunAgain() override { loop.PostMsg(kMsgCommNotify, 0, 0); }

    void OnTimer(unsigned id) override {
        if (id == kTimerProtocol && machine) machine->Run(MachineEvent::TimerExpired);
    }
    void OnMessage(unsigned msg, std::uintptr_t, std::intptr_t) override {
        if (msg == kMsgCommNotify && machine) machine->Run(MachineEvent::DataAvailable);
    }
    std::string Take() { return std::exchange(written, {}); }
};

// What a transfer told its listener.
struct TransferLog : TransferListener {
    std::vector<std::uint32_t> started;  // sizes announced in block 0
    std::uint32_t position = 0;          // the last acknowledged offset
    int sourceFailures = 0;
    std::vector<TransferResult> results;

    void OnTransferStarted(std::uint32_t size) override {
        started.push_back(size);
        position = 0;
    }
    void OnTransferProgress(std::uint32_t offset) override { position = offset; }
    void OnSourceFailed() override { ++sourceFailures; }
    void OnTransferResult(TransferResult result) override { results.push_back(result); }
};

}  // namespace tw::test
