#include "conformance/hook_thread.h"

#include "conformance/conformance_support.h"

namespace torva::conformance {

HookThread::HookThread(HOOKPROC procedure, Start start)
    : procedure_(procedure),
      start_(start),
      ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      thread_([this] { return Run(); }) {
  test::Signalled(ready_.get());
}

HookThread::~HookThread() {
  Release();
  PostThreadMessageA(thread_.id(), WM_QUIT, 0, 0);
}

DWORD HookThread::Run() {
  // A hook calls its thread through the thread's message queue: without
  // one, Wine passes the hook over at once.
  EnsureMessageQueue();
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, procedure_, GetModuleHandleA(nullptr), 0);
  hooked_ = hook != nullptr;
  SetEvent(ready_.get());
  if (start_ == Start::AfterRelease) WaitForSingleObject(release_.get(), INFINITE);
  RunMessageLoop();
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  return 0;
}

}  // namespace torva::conformance
