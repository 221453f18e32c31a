// What setupapi.dll gives the device core's SetupDi calls
// (winsim/core/setupapi_calls.cpp, winsim/core/platform.h): the bus and the
// failure switches are hid.dll's, reached through its exports
// (simulated_bus.h); the device-information lists are kept here, and
// counted in hid.dll among the objects given out.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/locks.h"
#include "platform/win32.h"
#include "simulated_bus.h"
#include "winsim/core/platform.h"

namespace {

using winsim::core::DeviceInfoList;

// The lists given out: a handle that is none of them is refused, as the
// system refuses a handle that is no list.
struct Lists {
  torva::Mutex lock;
  std::map<HDEVINFO, std::shared_ptr<const DeviceInfoList>> live;
};

// Made and destroyed with the DLL (the loader runs both under its lock), so
// that no first use needs a guard.
Lists theLists;

}  // namespace

extern "C" __declspec(dllexport) int TorvaSimulatedSetupApi(void) { return SIMULATED_BUS_VERSION; }

namespace winsim::core {

bool CallFails(const char *function) { return SimulatedBus_ShouldFail(function) != 0; }

std::vector<std::string> PresentInterfacePaths() {
  std::vector<char> buffer(SimulatedBus_PresentPaths(nullptr, 0));
  // Another thread may plug between the two calls: ask until it fits.
  for (size_t needed; (needed = SimulatedBus_PresentPaths(buffer.data(), buffer.size())) > buffer.size();) {
    buffer.resize(needed);
  }
  std::vector<std::string> paths;
  for (const char *path = buffer.data(); *path != '\0'; path += std::strlen(path) + 1) paths.emplace_back(path);
  return paths;
}

HDEVINFO KeepDeviceInfoList(std::shared_ptr<const DeviceInfoList> list) {
  auto handle = const_cast<HDEVINFO>(static_cast<const void *>(list.get()));
  {
    std::lock_guard<torva::Mutex> guard(theLists.lock);
    theLists.live.emplace(handle, std::move(list));
  }
  SimulatedBus_CountList(+1);
  return handle;
}

std::shared_ptr<const DeviceInfoList> FindDeviceInfoList(HDEVINFO handle) {
  std::lock_guard<torva::Mutex> guard(theLists.lock);
  auto found = theLists.live.find(handle);
  return found == theLists.live.end() ? nullptr : found->second;
}

bool ReleaseDeviceInfoList(HDEVINFO handle) {
  {
    std::lock_guard<torva::Mutex> guard(theLists.lock);
    if (theLists.live.erase(handle) == 0) return false;
  }
  SimulatedBus_CountList(-1);
  return true;
}

}  // namespace winsim::core
