/*
 * Keeps the session pointing at the live lease: construction and each move set the session's
 * lease_ to the new owner, and Return clears its own pointer before GiveBack, so later Returns and
 * the destructor do nothing.
 */
#include "session/line_lease.h"

#include <utility>

#include "session/controller_session.h"

namespace tw {

LineLease::LineLease(ControllerSession& session) : session_(&session) {
    session.lease_ = this;
}

LineLease::LineLease(LineLease&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)) {
    if (session_) session_->lease_ = this;
}

LineLease& LineLease::operator=(LineLease&& other) noexcept {
    if (this == &other) return *this;
    Return();
    session_ = std::exchange(other.session_, nullptr);
    if (session_) session_->lease_ = this;
    return *this;
}

void LineLease::Return() {
    if (ControllerSession* session = std::exchange(session_, nullptr)) session->GiveBack();
}

}  // namespace tw
