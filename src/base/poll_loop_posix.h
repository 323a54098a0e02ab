// The Linux event loop: timers on the monotonic clock, and poll() on the watched descriptors
// so that input is handled as soon as it arrives.
#pragma once

#include <map>
#include <set>

#include "base/loop_common.h"

namespace tw {

class PollLoop : public QueuedLoop {
  public:
    std::uint64_t NowMs() const override;
    void Sleep(unsigned ms) override;
    // Several descriptors may be watched (the simulator serves more than one); -1 as the
    // callback's absence removes one: WatchInput(fd, nullptr).
    void WatchInput(std::intptr_t source, std::function<void()> onReadable) override;
    void InputKept(std::intptr_t source) override;
    int Run() override;

  private:
    std::map<int, std::function<void()>> watched_;
    // Watched descriptors whose input the program holds: called as if readable.
    std::set<int> kept_;
};

}  // namespace tw
