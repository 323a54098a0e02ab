// Reply lines of the point reads and writes, assembled from the line one byte at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/controller.h"
#include "protocol/frame_codec.h"
#include "protocol/line_assembler.h"

namespace tw {

// A lost request or reply shows only as this silence; the same request then goes out again.
inline constexpr unsigned kPointReplyTimeoutMs = 10000;

class PointReplyReader {
  public:
    // Reads the bytes waiting on the port. True with `reply` (zero-filled, then decoded) once
    // a valid reply line to `function` on `address` is complete; reading then stops. A reply
    // is matched by what it carries, never by its place in the input: any other line (a late
    // answer to an earlier request, text, a line that fails validation) is dropped and the
    // machine kicked, so what waits behind it is read at once.
    bool Read(const MachineContext& context, ReplyFrame* reply, std::uint8_t function,
              std::uint16_t address);
    // The wait for the reply to the outstanding request (to `function` on `address`): on the
    // time-out the line is cleared and the request goes again (`resend`, when one is
    // outstanding); the reply stops the time-out and is returned in `reply`.
    bool Await(const MachineContext& context, MachineEvent event, std::uint8_t function,
               std::uint16_t address, bool outstanding, const std::function<void()>& resend,
               ReplyFrame* reply);
    void Clear() { line_.Clear(); }
    // Writes a request and remembers it: a controller that echoes what it receives sends the
    // request back, and a write request's echo decodes as a reply whose status is the value's
    // high byte. A line equal to the request is never taken for its reply.
    void Send(const MachineContext& context, const std::string& request);

  private:
    LineAssembler line_{LineAssembler::Ends::AtControlOrBang};
    std::string request_;  // the outstanding request as a line reads (without its closing '!')
};

}  // namespace tw
