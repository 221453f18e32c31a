// `--trace DIR` (Linux): the connector's trace switched on in the simulated
// machine's registry, TRACE 1 and TRACEDIR the absolute form of DIR, so that
// the next Open begins a trace there.
#pragma once

#include <string>

namespace torva::host {

// False when DIR is no directory or the registry refused the values.
bool SwitchConnectorTraceOn(const std::string &directory, std::string &error);

}  // namespace torva::host
