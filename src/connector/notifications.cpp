#include "connector/notifications.h"

#include "connector/hook_library.h"
#include "connector/process_objects.h"
#include "connector/session.h"
#include "connector/session_state.h"
#include "queue/thread_safe_data_queue.h"
#include "trace/trace_points.h"

namespace torva {
namespace {

TorvaAttachCallback StoredCallback() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  return session.State().attachCallback;
}

uint32_t ClosesSoFar() {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  return session.State().closes;
}

void SetDetaching(bool detaching) {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  session.State().detaching = detaching;
}

// The host is told first; only then is a waiting Read woken. The hook
// library is freed and the interrupt event closed only once no Read or
// pass-through call uses them; a Read that the interrupt woke returns at
// once, so this wait is short.
//
// A host that closes the session from the callback has torn it down there;
// one that then opens it again (the keyboard is still present after a
// suspend) has a new session with its own hook library and interrupt
// event, which the rest of this would release. So the detach ends with the
// callback when a Close ran inside it.
void Detach(int arg) {
  const uint32_t closesBefore = ClosesSoFar();
  if (TorvaAttachCallback callback = StoredCallback()) trace::TracedHostCallback(callback, TORVA_DEVICE_LOST, arg);
  if (ClosesSoFar() != closesBefore) return;
  SetDetaching(true);
  InterruptSession(1);
  InterruptSession(0);
  SharedQueue().Drain();
  {
    HookUse use;
    use.Begin();
    if (use.Hooks().uninstallHook != nullptr) use.Hooks().uninstallHook();
  }
  UnbindHookLibrary();

  Session &session = Session::Instance();
  std::unique_lock<Mutex> held(session.Lock());
  session.WaitForNoHookUsers(held);
  SessionState &state = session.State();
  if (state.interruptEvent != nullptr) {
    CloseHandle(state.interruptEvent);
    state.interruptEvent = nullptr;
  }
  state.detaching = false;
}

// A library still bound (after a loss that nobody was told of, Register
// having come after it) is used as it is: binding anew would wait for a Read
// that may still wait on it, and the monitor thread must not wait for a
// host's call without bound. Otherwise the library is loaded into a table of
// its own and then stored, so nothing here waits at all.
bool BindForReattach() {
  Session &session = Session::Instance();
  {
    std::lock_guard<Mutex> held(session.Lock());
    if (session.State().hooks.module != nullptr) return true;
  }
  HookTable loaded;
  const bool bound = LoadHookLibrary(loaded, false) == HookBinding::Bound;
  std::lock_guard<Mutex> held(session.Lock());
  if (session.State().hooks.module != nullptr) {
    // Bound meanwhile by an Open: keep that one.
    ReleaseHookLibrary(loaded);
    return true;
  }
  session.State().hooks = loaded;
  return bound;
}

void Reattach(int arg) {
  if (!BindForReattach()) return;
  {
    Session &session = Session::Instance();
    std::lock_guard<Mutex> held(session.Lock());
    SessionState &state = session.State();
    // An event left from a loss that nobody was told of is kept, not leaked.
    if (state.interruptEvent == nullptr) {
      state.interruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (state.interruptEvent == nullptr) return;
    }
  }
  BeginHookSession();
  if (TorvaAttachCallback callback = StoredCallback()) trace::TracedHostCallback(callback, TORVA_DEVICE_BACK, arg);
}

}  // namespace

unsigned char RegisterCallback(TorvaAttachCallback callback) {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  session.State().trampoline = &NotificationTrampoline;
  session.State().attachCallback = callback;
  return 1;
}

int NotificationTrampoline(int kind, int arg) {
  // Runs on the monitor thread, where an exception would end the process.
  try {
    if (kind == 0) Detach(arg);
    if (kind == 1) Reattach(arg);
  } catch (...) {
  }
  return 0;
}

}  // namespace torva
