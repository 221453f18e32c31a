#include "connector/session.h"

#include "config/device_name.h"
#include "connector/hook_library.h"
#include "connector/process_objects.h"
#include "connector/session_state.h"
#include "device/status_bytes.h"
#include "monitor/connector_device.h"
#include "monitor/device_monitor.h"
#include "queue/thread_safe_data_queue.h"

namespace torva {
namespace {

// Stores the parsed IDs and claims the device session. IDs of 0 stay stored
// but claim nothing.
enum class Claim { Claimed, ZeroId };

Claim ClaimSession(int32_t vendorId, int32_t productId) {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  SessionState &state = session.State();
  state.vendorId = vendorId;
  state.productId = productId;
  if (vendorId == 0 || productId == 0) return Claim::ZeroId;
  state.deviceSessionOpen = true;
  state.openReported = false;
  return Claim::Claimed;
}

enum class Standing { Closed, OpenReported, LeftByAFailedOpen };

Standing SessionStanding() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  const SessionState &state = session.State();
  if (!state.deviceSessionOpen) return Standing::Closed;
  return state.openReported ? Standing::OpenReported : Standing::LeftByAFailedOpen;
}

void ReportOpen() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  session.State().openReported = true;
}

// Close's sequence, with the lifecycle lock held by the caller.
CallResult CloseHeld() {
  Session &session = Session::Instance();
  int32_t vendorId = 0;
  int32_t productId = 0;
  {
    std::lock_guard<Mutex> held(session.Lock());
    session.State().closing = true;
    vendorId = session.State().vendorId;
    productId = session.State().productId;
  }
  InterruptSession(1);
  InterruptSession(0);
  SharedQueue().Drain();
  if (vendorId != 0 || productId != 0) TheDevice().Close();
  UnbindHookLibrary();

  CallResult result = Failed(0, TORVA_ERROR_NOT_OPEN);
  std::unique_lock<Mutex> held(session.Lock());
  session.WaitForNoHookUsers(held);
  SessionState &state = session.State();
  if (state.interruptEvent != nullptr) {
    const BOOL closed = CloseHandle(state.interruptEvent);
    result = closed ? Succeeded(closed) : Failed(0, PlatformReason(TORVA_ERROR_INTERNAL));
    state.interruptEvent = nullptr;
  }
  state.trampoline = nullptr;
  state.deviceSessionOpen = false;
  state.openReported = false;
  state.closing = false;
  state.closes += 1;
  return result;
}

CallResult FailedHookBinding(HookBinding binding) {
  return Failed(0, binding == HookBinding::Missing ? TORVA_ERROR_HOOK_LIBRARY_MISSING : TORVA_ERROR_HOOK_ENTRY_MISSING);
}

CallResult OpenHeld(const char *deviceName) {
  if (deviceName == nullptr) return Failed(0, TORVA_ERROR_INVALID_ARGUMENT);
  switch (SessionStanding()) {
    case Standing::OpenReported:
      return Failed(0, TORVA_ERROR_ALREADY_OPEN);  // refused: the open session stays as it is
    case Standing::LeftByAFailedOpen:
      CloseHeld();  // what the failed Open left goes first
      break;
    case Standing::Closed:
      break;
  }

  int32_t vendorId = 0;
  int32_t productId = 0;
  if (!ParseDeviceName(deviceName, &vendorId, &productId)) return Failed(0, TORVA_ERROR_MALFORMED_NAME);
  if (ClaimSession(vendorId, productId) != Claim::Claimed) return Failed(0, TORVA_ERROR_ZERO_ID);

  // Until this Open is done, a loss the monitor hears waits for it.
  std::unique_lock<Mutex> supervising;
  if (!TheDevice().Open(vendorId, productId, supervising)) return Failed(0, TORVA_ERROR_DEVICE_NOT_CONNECTED);
  const HookBinding binding = BindHookLibrary(true);
  if (binding != HookBinding::Bound) return FailedHookBinding(binding);
  SelectStatusBytes(productId);

  HANDLE interruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (interruptEvent == nullptr) {
    const DWORD reason = PlatformReason(TORVA_ERROR_INTERNAL);
    UnbindHookLibrary();
    return Failed(0, reason);
  }
  {
    Session &session = Session::Instance();
    std::lock_guard<Mutex> held(session.Lock());
    session.State().interruptEvent = interruptEvent;
  }
  BeginHookSession();
  ReportOpen();
  return Succeeded(1);
}

// Open and Close hold the lifecycle lock for their whole run. On the monitor
// thread (the host's attach callback calling them) the lock is only tried:
// an Open or Close of another thread that holds it may be waiting for this
// very thread to end, so the call gives 0 at once and leaves the session to
// that other call.
template <class Operation>
CallResult UnderLifecycleLock(Operation operation) {
  Mutex &lifecycle = Session::Instance().LifecycleLock();
  if (OnMonitorThread()) {
    std::unique_lock<Mutex> held(lifecycle, std::try_to_lock);
    if (!held.owns_lock()) return Failed(0, TORVA_ERROR_BUSY);
    return operation();
  }
  std::lock_guard<Mutex> held(lifecycle);
  return operation();
}

}  // namespace

CallResult OpenSession(const char *deviceName) {
  return UnderLifecycleLock([&] { return OpenHeld(deviceName); });
}

CallResult CloseSession() {
  return UnderLifecycleLock([] { return CloseHeld(); });
}

CallResult WriteSession(const void *data, int32_t length) {
  if (data == nullptr && length > 0) return Failed(0, TORVA_ERROR_INVALID_ARGUMENT);  // nothing to send from
  ConnectorDevice &device = TheDevice();
  if (!device.IsOpened()) return Failed(-1, LostOrNotOpen());
  const FeatureWrite written = device.WriteReports(data, length);
  if (length < 0) return Failed(written.result, TORVA_ERROR_INVALID_ARGUMENT);
  return Failed(written.result, written.refusal);
}

CallResult InterruptSession(int32_t code) {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  const HANDLE interruptEvent = session.State().interruptEvent;
  if (interruptEvent == nullptr) return Failed(0, TORVA_ERROR_NOT_OPEN);
  switch (code) {
    case 0:
      return Succeeded(1);
    case 1:
      session.State().interruptsGiven += 1;
      return SetEvent(interruptEvent) ? Succeeded(1) : Failed(0, PlatformReason(TORVA_ERROR_INTERNAL));
    default:
      return Failed(0, TORVA_ERROR_INVALID_ARGUMENT);
  }
}

DWORD LostOrNotOpen() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  const SessionState &state = session.State();
  return state.deviceSessionOpen && state.openReported ? TORVA_ERROR_DEVICE_NOT_CONNECTED : TORVA_ERROR_NOT_OPEN;
}

}  // namespace torva
