// A one-line transfer progress indicator for the command-line face, shown only when standard
// output is a terminal, so the console text that scripts and logs read stays exactly as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/log_output.h"

namespace tw {

class ConsoleProgress {
  public:
    // `now` gives milliseconds; `write` prints (the console by default).
    ConsoleProgress(std::function<std::uint64_t()> now, bool enabled,
                    std::function<void(const std::wstring&)> write = nullptr);
    void Start(std::uint32_t total);
    void Update(std::uint32_t position);
    // Removes the line so the next log line starts clean.
    void Clear();

  private:
    std::function<std::uint64_t()> now_;
    std::function<void(const std::wstring&)> write_;
    bool enabled_;
    bool shown_ = false;
    std::uint32_t total_ = 0;
    std::uint64_t startMs_ = 0;
    std::uint64_t lastDrawMs_ = 0;
};

// The console log that makes room for the progress line first.
class ProgressAwareLog : public LogOutput {
  public:
    ProgressAwareLog(LogOutput& inner, ConsoleProgress& p) : inner_(inner), progress_(p) {}
    void Write(int level, const TextRef& text) override {
        progress_.Clear();
        inner_.Write(level, text);
    }

  private:
    LogOutput& inner_;
    ConsoleProgress& progress_;
};

}  // namespace tw
