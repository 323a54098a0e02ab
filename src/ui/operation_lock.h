// Controls while an operation runs: disabled at its start, each given back the state it had
// once it ends. The window's operation controls (ctl::kOperationControls) unless told others.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "ui/control_ids.h"
#include "ui/controls.h"

namespace tw {

class OperationLock {
  public:
    // Until an operation records them, the controls count as disabled.
    explicit OperationLock(Controls& controls, std::span<const int> ids = ctl::kOperationControls)
        : controls_(controls), ids_(ids) {
        for (int id : ids_) saved_.emplace_back(id, false);
    }

    void Disable() {
        saved_.clear();
        for (int id : ids_) {
            saved_.emplace_back(id, controls_.IsEnabled(id));
            controls_.Enable(id, false);
        }
    }
    void Restore() {
        for (const auto& [id, enabled] : saved_) controls_.Enable(id, enabled);
    }
    // Nothing recorded any more: Restore() leaves the controls as they are (what they held
    // has gone, or was never taken).
    void Forget() { saved_.clear(); }

  private:
    Controls& controls_;
    std::span<const int> ids_;
    std::vector<std::pair<int, bool>> saved_;
};

}  // namespace tw
