// What a command-line run ends with. Scripts read these: -1 is 255 at a shell.
#pragma once

namespace tw {

enum class ExitCode : int {
    Success = 0,   // the job ran to its end and did all it was asked
    Failure = -1,  // the job could not run, or part of it failed (the console says why)
};

}  // namespace tw
