// Whether the connector's device monitor has its window: the hidden "STATIC"
// window titled "Device_Monitor" to which the system sends the keyboard's
// arrivals and removals. Without it the session works but no unplug or plug
// is heard; under Wine that is a prefix with neither a display nor the null
// graphics driver, where no window can be created.
#pragma once

namespace torva::host {

bool MonitorWindowExists();

}  // namespace torva::host
