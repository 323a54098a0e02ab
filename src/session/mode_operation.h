// Setting the controller's operational mode: one point write, then a pause in which a refusal
// is looked for (a mode that restarts the controller may leave it unanswered). The pause is the
// session's protocol timer, never a blocking wait: the other controllers of a run go on.
#pragma once

#include <cstdint>
#include <functional>

#include "protocol/line_assembler.h"
#include "session/controller_session.h"

namespace tw {

struct ModeResult {
    enum class Kind { Set, NotSent, Refused } kind = Kind::Set;
    unsigned status = 0;  // the controller's status when refused
};

// The answer is looked for this long after the write.
inline constexpr unsigned kModePauseMs = 1000;

class ModeOperation : private ProtocolMachine {
  public:
    using Done = std::function<void(const ModeResult&)>;

    explicit ModeOperation(ControllerSession& session);
    ~ModeOperation() override;
    ModeOperation(const ModeOperation&) = delete;
    ModeOperation& operator=(const ModeOperation&) = delete;

    // Writes the mode and takes the line for the pause; `done` hears the result once, from the
    // loop (NotSent at once when the write failed).
    void Start(std::uint16_t mode, Done done);

  private:
    void Run(MachineEvent event) override;
    // A mode may restart the controller: its port going away during the pause is no loss.
    bool RestartAsked() const override { return true; }
    // Hands the result to `done_`, once.
    void Finish();

    ControllerSession& session_;
    LineAssembler lines_{LineAssembler::Ends::AtControlOrBang};
    ModeResult result_;
    Done done_;
    // The line, kept for the pause.
    LineLease lease_;
};

}  // namespace tw
