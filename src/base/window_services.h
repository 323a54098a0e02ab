// What the main window's logic asks of the windowing system beyond its controls: message
// boxes, the file dialogs, the wait cursor, repainting. The Win32 dialog implements it for
// real; the command-line face and the tests use quiet versions.
#pragma once

#include <optional>
#include <string>

#include "base/texts.h"

namespace tw {

enum : unsigned {
    kBoxOk = 0x0,
    kBoxYesNo = 0x4,
    kBoxError = 0x10,
    kBoxQuestion = 0x20,
    kBoxExclamation = 0x30,
    kBoxInformation = 0x40,
    kBoxForeground = 0x10000,
};
enum : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

enum class FileDialogKind { Open, Save };

class WindowServices {
  public:
    virtual ~WindowServices() = default;
    // A message box; returns the button pressed.
    virtual int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) = 0;
    // The file dialog of a caller (title and filter string ids); nullopt on cancel.
    virtual std::optional<std::wstring> AskFileName(FileDialogKind kind, TextId titleId,
                                                    TextId filterId,
                                                    const std::wstring& initialPath) = 0;
    virtual void SetWaitCursor(bool wait) = 0;
    // Repaints a control at once (the lights).
    virtual void RedrawControl(int id) = 0;
    virtual void SetTitle(const std::wstring& title) = 0;
};

// No windows at all: boxes answer with their default, dialogs are canceled. The command-line
// face uses it; the texts of boxes are already in the log.
class QuietWindowServices : public WindowServices {
  public:
    int ShowMessage(const TextRef&, const TextRef&, unsigned flags) override {
        return (flags & kBoxYesNo) ? kAnswerYes : kAnswerOk;
    }
    std::optional<std::wstring> AskFileName(FileDialogKind, TextId, TextId,
                                            const std::wstring&) override {
        return std::nullopt;
    }
    void SetWaitCursor(bool) override {}
    void RedrawControl(int) override {}
    void SetTitle(const std::wstring&) override {}
};

// The error box of a failure the technician must see whatever window has the focus when
// `foreground` (on the console: its line).
inline void ShowAlert(WindowServices& boxes, const TextRef& text, bool foreground) {
    boxes.ShowMessage(TextId::ProductName, text, kBoxError | (foreground ? kBoxForeground : 0u));
}

}  // namespace tw
