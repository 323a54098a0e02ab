// The closing lines of an update, in the console and in the window's history alike: the
// revisions the controller reported before the update and after it, and whether it reports
// what the update declares for the components that went in.
#pragma once

#include <map>

#include "base/log_output.h"
#include "package/package.h"
#include "protocol/controller.h"
#include "session/update_operation.h"

namespace tw {

// Says the three revisions; false when a component that was sent left the controller
// reporting another revision than the one `update` declares for it (said too).
bool SayRevisions(LogOutput& log, const DeviceInfo& before, const DeviceInfo& after,
                  const UpdateRecord* update,
                  const std::map<int, UpdateOperation::Outcome>& outcomes);

}  // namespace tw
