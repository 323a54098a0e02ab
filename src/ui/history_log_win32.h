// The history log of the main window: a rich edit control (570) with its "&Clear" button
// (580). Every entry is echoed to the console as the console log writes it.
#pragma once

#include <windows.h>

#include "base/log_output.h"

namespace tw {

class HistoryLog : public LogOutput {
  public:
    enum : int { kHistoryId = 570, kClearId = 580 };

    explicit HistoryLog(HWND dialog = nullptr) : dialog_(dialog) {}
    void SetDialog(HWND dialog) { dialog_ = dialog; }

    // Levels 0 and 1 plain, 2 bold, others in the format the end of the log already has.
    void Write(int level, const TextRef& text) override;
    // Empties the history, disables "&Clear" and gives the focus back to the dialog.
    void Clear();
    // Whether console echo is on (it is by default; tests turn it off).
    void EchoToConsole(bool echo) { echo_ = echo; }

  private:
    void CaretToEnd(HWND history) const;
    HWND dialog_;
    bool echo_ = true;
};

}  // namespace tw
