// `replay FILE`: a session trace played again on the simulator. The keyboard
// of the trace is plugged (its IDs and report length, so its framing), taught
// the answers the trace shows, unplugged and plugged back, and the device
// and power events the monitor heard are sent, at their traced moments; a
// swipe is typed with the traced shape and made-up digits while the Read
// that took it waits; the host's calls are made in their traced order and
// at their traced moments, from one thread for each thread of the trace.
// Every call's result and last error (and a Read's entry, as its shape) are
// compared with the trace's, and each divergence is printed with the
// records around it. Exit 0 without divergences, 1 with any.
//
// `until` (0 for none): records from that line on are not replayed, and the
// shell takes over from there with the session as the replay left it.
#pragma once

#include <cstddef>
#include <string>

#include "host_world.h"

namespace torva::host {

// `svgPath` (empty for none): the trace drawn with its divergent calls in red.
int RunReplay(HostWorld &world, const std::string &path, size_t until, const std::string &svgPath);

}  // namespace torva::host
