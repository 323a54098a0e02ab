#include "console/package_inspection.h"

namespace tw {

int InspectPackage(const CommandLineOptions&, Settings&, LogOutput& log, JsonEvents*) {
    log.Line(2, L"ERROR: package inspection is not built yet");
    return -1;
}

}  // namespace tw
