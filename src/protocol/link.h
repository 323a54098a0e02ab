// What a protocol machine needs of the line to the controller and of time. Whoever holds the
// connection implements it over its port and event loop; tests use a fake. A machine never
// waits: it acts on each event (input waiting, its time-out) and returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/types.h"

namespace tw {

// One protocol machine: the machines of a connection share one time-out and read the port
// themselves.
class ProtocolMachine {
  public:
    virtual ~ProtocolMachine() = default;
    virtual void Run(MachineEvent event) = 0;
    // Whether the controller may now be restarting because this machine asked it to: its port
    // going away is then no loss.
    virtual bool RestartAsked() const { return false; }
};

class Link {
  public:
    virtual ~Link() = default;
    virtual bool Write(const void* data, std::size_t count) = 0;
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // One byte of the input; false when nothing is waiting or the read failed.
    virtual bool ReadByte(std::uint8_t* byte) = 0;
    // Bytes waiting to be read; false when the port cannot tell (it is gone).
    virtual bool InputQueue(std::uint32_t* in) = 0;
    // After a restart of the controller: closes the port, waits for it to come back and
    // reopens it; 0 on success. A link may instead wait in the background (0: the wait has
    // begun); until it ends Reopening() holds, and time-outs and runs asked for meanwhile
    // are held back by the link.
    virtual int Reopen() = 0;
    virtual bool Reopening() const { return false; }
    virtual void Sleep(unsigned ms) = 0;
    virtual std::uint64_t NowMs() = 0;
    // The active machine's time-out: it gets TimerExpired every `ms` until stopped.
    virtual void StartTimeout(unsigned ms) = 0;
    virtual void StopTimeout() = 0;
    // The active machine runs again soon, through the event loop (input may be waiting).
    virtual void RunAgain() = 0;
};

}  // namespace tw
