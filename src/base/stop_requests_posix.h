// Stop requests on Linux: SIGINT, SIGTERM and SIGHUP. The handler only writes the signal's
// number into a pipe that the loop watches; the loop then tells the listener.
#pragma once

#include "base/event_loop.h"
#include "base/stop_requests.h"

namespace tw {

class SignalStops : public StopRequests {
  public:
    explicit SignalStops(EventLoop& loop) : loop_(loop) {}
    ~SignalStops() override { Listen(nullptr); }
    void Listen(std::function<void(const StopRequest&)> onStop) override;

  private:
    void Drain();

    EventLoop& loop_;
    std::function<void(const StopRequest&)> onStop_;
};

}  // namespace tw
