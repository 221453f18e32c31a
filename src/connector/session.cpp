#include "connector/session.h"

#include "config/device_name.h"
#include "connector/hook_library.h"
#include "connector/process_objects.h"
#include "connector/session_state.h"
#include "device/status_bytes.h"
#include "monitor/connector_device.h"
#include "queue/thread_safe_data_queue.h"

namespace torva {
namespace {

// Stores the parsed IDs and claims the device session, unless one is open.
// IDs of 0 stay stored but claim nothing.
enum class Claim { Claimed, Refused, ZeroId };

Claim ClaimSession(int32_t vendorId, int32_t productId) {
  Session &session = Session::Instance();
  std::lock_guard<std::mutex> held(session.Lock());
  SessionState &state = session.State();
  if (state.deviceSessionOpen) return Claim::Refused;
  state.vendorId = vendorId;
  state.productId = productId;
  if (vendorId == 0 || productId == 0) return Claim::ZeroId;
  state.deviceSessionOpen = true;
  return Claim::Claimed;
}

bool SessionClaimed() {
  Session &session = Session::Instance();
  std::lock_guard<std::mutex> held(session.Lock());
  return session.State().deviceSessionOpen;
}

}  // namespace

int OpenSession(const char *deviceName) {
  std::lock_guard<std::mutex> lifecycle(Session::Instance().LifecycleLock());
  if (SessionClaimed()) return 0;  // refused: the open session stays as it is

  int32_t vendorId = 0;
  int32_t productId = 0;
  if (!ParseDeviceName(deviceName, &vendorId, &productId)) return 0;
  if (ClaimSession(vendorId, productId) != Claim::Claimed) return 0;

  if (!TheDevice().Open(vendorId, productId)) return 0;
  if (!BindHookLibrary(true)) return 0;
  SelectStatusBytes(productId);

  HANDLE interruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (interruptEvent == nullptr) {
    UnbindHookLibrary();
    return 0;
  }
  Session &session = Session::Instance();
  std::lock_guard<std::mutex> held(session.Lock());
  session.State().interruptEvent = interruptEvent;
  return 1;
}

int CloseSession() {
  Session &session = Session::Instance();
  std::lock_guard<std::mutex> lifecycle(session.LifecycleLock());
  int32_t vendorId = 0;
  int32_t productId = 0;
  {
    std::lock_guard<std::mutex> held(session.Lock());
    session.State().tearingDown = true;
    vendorId = session.State().vendorId;
    productId = session.State().productId;
  }
  InterruptSession(1);
  InterruptSession(0);
  SharedQueue().Drain();
  if (vendorId != 0 || productId != 0) TheDevice().Close();
  UnbindHookLibrary();

  int result = 0;
  std::unique_lock<std::mutex> held(session.Lock());
  session.WaitForNoHookUsers(held);
  SessionState &state = session.State();
  if (state.interruptEvent != nullptr) {
    result = CloseHandle(state.interruptEvent);
    state.interruptEvent = nullptr;
  }
  state.trampoline = nullptr;
  state.deviceSessionOpen = false;
  state.tearingDown = false;
  return result;
}

int WriteSession(const void *data, int32_t length) {
  ConnectorDevice &device = TheDevice();
  if (!device.IsOpened()) return -1;
  return device.Write(data, length);
}

int InterruptSession(int32_t code) {
  Session &session = Session::Instance();
  std::lock_guard<std::mutex> held(session.Lock());
  const HANDLE interruptEvent = session.State().interruptEvent;
  if (interruptEvent == nullptr) return 0;
  switch (code) {
    case 0:
      return 1;
    case 1:
      return SetEvent(interruptEvent) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace torva
