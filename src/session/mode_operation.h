// Setting the controller's operational mode: one point write, and a look at what came back
// during a pause (a mode that restarts the controller may leave it unanswered).
#pragma once

#include <cstdint>

#include "session/controller_session.h"

namespace tw {

struct ModeResult {
    enum class Kind { Set, NotSent, Refused } kind = Kind::Set;
    unsigned status = 0;  // the controller's status when refused
};

// The answer is looked for this long after the write.
inline constexpr unsigned kModePauseMs = 1000;

ModeResult SetOperationalMode(ControllerSession& session, std::uint16_t mode);

}  // namespace tw
