// Posted messages: PostThreadMessageA, PostMessageA and PostQuitMessage.
#include "faults.h"
#include "kernel/waits.h"
#include "user/message_queue.h"
#include "user/window_table.h"

namespace winsim {
namespace {

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG made{};
  made.hwnd = window;
  made.message = message;
  made.wParam = wParam;
  made.lParam = lParam;
  made.time = MessageTime();
  return made;
}

// ERROR_NOT_ENOUGH_QUOTA: the receiving queue holds as many posted messages
// as the system allows.
constexpr DWORD kNotEnoughQuota = 1816;

}  // namespace
}  // namespace winsim

extern "C" BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winsim::ShouldFail("PostThreadMessageA")) {
    SetLastError(winsim::kNotEnoughQuota);
    return FALSE;
  }
  // A thread that has made no message call yet has no queue to post to.
  std::shared_ptr<winsim::MessageQueue> queue = winsim::FindQueue(threadId);
  if (!queue || !winsim::PostToQueue(*queue, winsim::MakeMessage(nullptr, message, wParam, lParam))) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winsim::ShouldFail("PostMessageA")) {
    SetLastError(winsim::kNotEnoughQuota);
    return FALSE;
  }
  // Without a window the message is a thread message of the calling thread.
  if (window == nullptr) {
    return winsim::PostToQueue(winsim::CurrentQueue(), winsim::MakeMessage(nullptr, message, wParam, lParam)) ? TRUE
                                                                                                              : FALSE;
  }
  std::shared_ptr<winsim::Window> target = winsim::LookupWindow(window);
  std::shared_ptr<winsim::MessageQueue> queue = target ? winsim::FindQueue(target->threadId) : nullptr;
  if (!queue || !winsim::PostToQueue(*queue, winsim::MakeMessage(window, message, wParam, lParam))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" void WINAPI PostQuitMessage(int exitCode) {
  // Not a posted message but a flag: WM_QUIT comes once no posted message is
  // left, and only one, however often the flag was set.
  winsim::MessageQueue &queue = winsim::CurrentQueue();
  {
    winsim::WaitLock lock;
    queue.quitPending = true;
    queue.quitCode = exitCode;
  }
  winsim::WakeWaiters();
}
