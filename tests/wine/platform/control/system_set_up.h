// What the system sets up once per process the first time a program uses a
// service, and keeps to the end: under Wine the first
// RegisterDeviceNotificationA starts a thread of Wine's own that listens to
// its plug-and-play service, and loads the modules and opens the handles
// that talks to it; Windows starts no such thread in the process. Doing it
// once before the first count baseline keeps it out of the counts, so that
// they show what the code under test holds.
#pragma once

namespace torva::wine {

// Sets up the services once; later calls do nothing.
void SetUpSystemServicesOnce();

}  // namespace torva::wine
