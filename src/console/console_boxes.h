// What would be a message box on the console: the box's text as an error line. Some failures
// are logged and then shown in a box as well; such a text is not printed twice.
#pragma once

#include <string>

#include "base/log_output.h"
#include "base/window_services.h"

namespace tw {

class ConsoleBoxes : public QuietWindowServices, public LogOutput {
  public:
    explicit ConsoleBoxes(LogOutput& log) : log_(log) {}
    void Write(int level, const TextRef& text) override {
        std::wstring resolved = text.Resolve();
        if (resolved != L"\r\n") lastError_ = level == 2 ? resolved : std::wstring();
        log_.Write(level, text);
    }
    int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) override {
        std::wstring resolved = text.Resolve();
        if (resolved != lastError_) Line(2, text);
        return QuietWindowServices::ShowMessage(caption, text, flags);
    }

  private:
    LogOutput& log_;
    std::wstring lastError_;
};

}  // namespace tw
