#include "monitor_window.h"

#include "platform/win32.h"

namespace torva::host {

bool MonitorWindowExists() { return FindWindowA("STATIC", "Device_Monitor") != nullptr; }

}  // namespace torva::host
