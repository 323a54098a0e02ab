// Reply lines of the point reads and writes, assembled from the port one byte at a time.
#pragma once

#include <string>

#include "protocol/frame_codec.h"

namespace tw {

class MainWnd;

// A lost request or reply shows only as this silence; the same request then goes out again.
inline constexpr unsigned kPointReplyTimeoutMs = 10000;

class PointReplyReader {
  public:
    // Reads the bytes waiting on the port. True with `reply` (zero-filled, then decoded) once
    // a valid reply line is complete; reading then stops, and so it does after a line that
    // fails validation or decoding (dropped), so the rest waits for the next event.
    bool Read(MainWnd& w, ReplyFrame* reply);
    void Clear() { line_.clear(); }

  private:
    std::string line_;
};

}  // namespace tw
