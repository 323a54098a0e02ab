// The line lent to an operation's machine. While the lease lives (and no later one replaces it),
// that machine takes the line's events; when it ends, identification takes the line again, so a
// line is never left with a machine whose operation is over.
#pragma once

namespace tw {

class ControllerSession;

class LineLease {
  public:
    LineLease() = default;
    LineLease(LineLease&& other) noexcept;
    LineLease& operator=(LineLease&& other) noexcept;
    LineLease(const LineLease&) = delete;
    LineLease& operator=(const LineLease&) = delete;
    ~LineLease() { Return(); }

    // Gives the line back now (nothing when it is back already, or lent anew since).
    void Return();
    // The line is still lent under this lease.
    bool Held() const { return session_ != nullptr; }

  private:
    friend class ControllerSession;
    explicit LineLease(ControllerSession& session);

    ControllerSession* session_ = nullptr;
};

}  // namespace tw
