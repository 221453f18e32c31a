#include "capture_thread.h"

#include "capture_control.h"
#include "platform/handle_owners.h"

namespace torva::hook {
namespace {

// Posted to the thread itself when the hook procedure left work for the loop.
constexpr UINT kWorkMessage = WM_APP + 0x54;

bool IsOwnReplay(const KBDLLHOOKSTRUCT &key) {
  return (key.flags & LLKHF_INJECTED) != 0 && key.dwExtraInfo == kReplayMarker;
}

// Runs inside the thread's message retrieval. It never waits: whatever a key
// event leaves to do (replaying, appending) is done by the loop.
LRESULT CALLBACK KeyboardHookProcedure(int code, WPARAM message, LPARAM event) {
  if (code == HC_ACTION) {
    const auto *key = reinterpret_cast<const KBDLLHOOKSTRUCT *>(event);
    if (!IsOwnReplay(*key)) {
      KeyEvent seen;
      seen.virtualKey = key->vkCode;
      seen.scanCode = key->scanCode;
      seen.keyUp = (key->flags & LLKHF_UP) != 0;
      seen.extended = (key->flags & LLKHF_EXTENDED) != 0;
      seen.time = key->time;
      const CaptureControl::KeyVerdict verdict = Control().OnKeyEvent(seen);
      if (verdict.workWaiting) PostThreadMessageA(GetCurrentThreadId(), kWorkMessage, 0, 0);
      // A nonzero result swallows the key: it goes to no further hook and to
      // no application.
      if (verdict.swallow) return 1;
    }
  }
  return CallNextHookEx(nullptr, code, message, event);
}

// The installed hook, removed when the owner goes.
struct HookTraits {
  using Handle = HHOOK;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle hook) { UnhookWindowsHookEx(hook); }
};
using InstalledHook = UniqueHandle<HookTraits>;

// A timer of the calling thread (no window), killed when the owner goes. The
// timer is named by its id alone, as KillTimer(nullptr, id) takes it.
struct ThreadTimerTraits {
  using Handle = UINT_PTR;
  static Handle Invalid() { return 0; }
  static void Close(Handle id) { KillTimer(nullptr, id); }
};
using ThreadTimer = UniqueHandle<ThreadTimerTraits>;

// What the starting thread and the new thread share until the new thread
// has answered: the new thread touches it no more after signalling
// `answered`, so it can live on the starter's stack.
struct StartTicket {
  HMODULE self;
  HANDLE answered;
  bool running;
};

void Answer(StartTicket *ticket, bool running) {
  ticket->running = running;
  // The starter waits for the event without limit: a failed SetEvent is
  // tried again, or the starter (a host's Read) would wait for good.
  while (!SetEvent(ticket->answered)) Sleep(1);
}

// Everything the thread does before it ends; returns with every resource it
// took given back. The ticket is answered on the way.
void RunCapture(HMODULE self, StartTicket *ticket) {
  MSG message;
  // The thread's message queue must exist before the hook is called through it.
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  const InstalledHook hook(SetWindowsHookExA(WH_KEYBOARD_LL, &KeyboardHookProcedure, self, 0));
  const ThreadTimer tick(SetTimer(nullptr, 0, kTickMs, nullptr));
  if (!hook || !tick) {
    Control().ThreadFailedToStart();
    Answer(ticket, false);
    return;
  }
  Control().ThreadRunning();
  Answer(ticket, true);
  // The hook procedure runs inside GetMessageA; the loop watches the clock
  // and does what the hook procedure left to do.
  for (;;) {
    const BOOL fetched = GetMessageA(&message, nullptr, 0, 0);
    if (fetched == 0) {
      Control().ThreadLost();
      return;
    }
    if (fetched == -1) {
      // A failed fetch took no message. The loop goes on: ending here would
      // remove the hook under an armed Read, and the rest of a swipe would
      // reach the focused application.
      Sleep(1);
      continue;
    }
    if (message.message == WM_TIMER && message.wParam == tick.get() && Control().OnTick()) return;
    Control().Work();
  }
}

DWORD WINAPI CaptureThreadMain(LPVOID parameter) {
  auto *ticket = static_cast<StartTicket *>(parameter);
  HMODULE self = ticket->self;
  RunCapture(self, ticket);
  // Releases the module and ends the thread in one step, so no code of the
  // module runs after its last reference is gone.
  FreeLibraryAndExitThread(self, 0);
}

}  // namespace

ThreadStart StartCaptureThread(HMODULE self) {
  // An unnamed manual-reset event, closed when the owner goes.
  const KernelHandle answered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!answered) return ThreadStart::NotStarted;
  StartTicket ticket{self, answered.get(), false};
  HANDLE thread = CreateThread(nullptr, 0, &CaptureThreadMain, &ticket, 0, nullptr);
  if (thread == nullptr) return ThreadStart::NotStarted;
  // Nobody waits for the thread to end: it ends itself.
  CloseHandle(thread);
  // The ticket lives on this stack: leave only once the thread has answered.
  while (WaitForSingleObject(answered.get(), INFINITE) != WAIT_OBJECT_0) Sleep(1);
  return ticket.running ? ThreadStart::Running : ThreadStart::FailedToStart;
}

}  // namespace torva::hook
