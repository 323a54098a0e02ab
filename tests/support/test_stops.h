// Stop requests delivered the way the platforms deliver them: from the loop, between two
// handlers, to whoever listens at that moment.
#pragma once

#include <cstdint>
#include <functional>

#include "base/stop_requests.h"
#include "base/virtual_loop.h"

namespace tw::test {

class TestStops : public StopRequests {
  public:
    explicit TestStops(VirtualLoop& loop) : loop_(loop) {}
    void Listen(std::function<void(const StopRequest&)> onStop) override {
        onStop_ = std::move(onStop);
    }
    void Request(const StopRequest& request, std::uint64_t afterMs = 0) {
        loop_.Schedule(afterMs, [this, request] {
            if (onStop_) onStop_(request);
        });
    }

  private:
    VirtualLoop& loop_;
    std::function<void(const StopRequest&)> onStop_;
};

}  // namespace tw::test
