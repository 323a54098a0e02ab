// The system asking the process to stop (a signal on Linux; Ctrl+C, Ctrl+Break or the console
// window closed on Windows). A run that listens stops in order on its loop's thread: its
// transfers canceled, its ports closed, its temporary files removed and the end said.
#pragma once

#include <functional>
#include <string>

namespace tw {

struct StopRequest {
    std::wstring name;  // as the system calls it: SIGINT, CTRL_C_EVENT, ...
    int exitCode;       // what the process ends with: 128 + the signal's number on Linux
};

class StopRequests {
  public:
    virtual ~StopRequests() = default;
    // `onStop` hears the first request on the loop's thread; a second one ends the process at
    // once. Without a listener (nullptr) every request ends the process at once. Either way
    // the temporary files are removed.
    virtual void Listen(std::function<void(const StopRequest&)> onStop) = 0;
};

// Catches the requests for the whole process from now on (once, at start). On Linux a reader
// that closes its end of standard output no longer ends the process either: the writes fail
// and are dropped.
void CatchStopRequests();

}  // namespace tw
