// What the demo needs from the keyboard's side of the world: in the Linux
// build the simulated machine does each step; built for Windows the
// technician does it with the real keyboard, when asked.
#pragma once

#include <memory>

#include "host_world.h"

namespace torva::host {

class DemoWorld {
 public:
  virtual ~DemoWorld() = default;
  // Before Open: a keyboard that answers the demo's command.
  virtual bool PrepareKeyboard() = 0;
  // Before the swipe's Read; then Swipe runs on a helper thread while the
  // Read waits.
  virtual void AnnounceSwipe() = 0;
  virtual void Swipe() = 0;
  // Take the keyboard away; bring it back (and make it answer again).
  virtual void Unplug() = 0;
  virtual void Replug() = 0;
};

std::unique_ptr<DemoWorld> MakeDemoWorld(HostWorld &world);

}  // namespace torva::host
