// The window's operation controls (ctl::kOperationControls) while an operation runs: disabled
// at its start, each given back the state it had once it ends.
#pragma once

#include <utility>
#include <vector>

#include "ui/control_ids.h"
#include "ui/controls.h"

namespace tw {

class OperationLock {
  public:
    // Until an operation records them, the controls count as disabled.
    explicit OperationLock(Controls& controls) : controls_(controls) {
        for (int id : ctl::kOperationControls) saved_.emplace_back(id, false);
    }

    void Disable() {
        saved_.clear();
        for (int id : ctl::kOperationControls) {
            saved_.emplace_back(id, controls_.IsEnabled(id));
            controls_.Enable(id, false);
        }
    }
    void Restore() {
        for (const auto& [id, enabled] : saved_) controls_.Enable(id, enabled);
    }

  private:
    Controls& controls_;
    std::vector<std::pair<int, bool>> saved_;
};

}  // namespace tw
