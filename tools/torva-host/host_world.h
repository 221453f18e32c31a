// What the host's commands act on: the options, the output, the connector
// session, the attach callback's record and, in the Linux build, the
// simulated machine (null when built for Windows).
#pragma once

#include "arguments.h"
#include "attach_events.h"
#include "console.h"
#include "host_session.h"

namespace torva::host {

class Simulator;

struct HostWorld {
  const GlobalOptions &options;
  Console &console;
  HostSession &session;
  AttachEvents &events;
  Simulator *simulator;
};

}  // namespace torva::host
