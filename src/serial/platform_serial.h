// The operating system's serial backend, before any decoration (see wire_trace.h).
#pragma once

#include <memory>

#include "serial/serial_port.h"

namespace tw {

std::unique_ptr<SerialSystem> MakePlatformSerial();

}  // namespace tw
