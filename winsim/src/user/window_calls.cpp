// Windows of the system class "STATIC" and the calls the connector's monitor
// makes on them: creation, destruction, showing, replacing the window
// procedure, finding a window by class and title, the default procedure and
// SendMessageA.
#include <strings.h>

#include "faults.h"
#include "kernel/waits.h"
#include "user/cross_thread_call.h"
#include "user/message_queue.h"
#include "user/window_table.h"

namespace winsim {
namespace {

// The static control's own procedure: everything goes to DefWindowProcA.
LRESULT CALLBACK StaticControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

bool IsStaticClass(LPCSTR className) { return className != nullptr && strcasecmp(className, "STATIC") == 0; }

template <class Result>
Result Fail(DWORD error, Result result) {
  SetLastError(error);
  return result;
}

// The window, or null with ERROR_INVALID_WINDOW_HANDLE set.
std::shared_ptr<Window> FindOrFail(HWND handle) {
  std::shared_ptr<Window> window = LookupWindow(handle);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

}  // namespace
}  // namespace winsim

using winsim::Window;

extern "C" HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int, int,
                                       HWND parent, HMENU, HINSTANCE, LPVOID) {
  if (winsim::ShouldFail("CreateWindowExA")) return winsim::Fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  if (!winsim::IsStaticClass(className)) return winsim::Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  if (parent != nullptr && !winsim::LookupWindow(parent)) {
    return winsim::Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  }
  auto window = std::make_shared<Window>();
  window->threadId = winsim::CurrentQueue().threadId;  // a window's messages go through its thread's queue
  window->className = "Static";
  window->title = windowName != nullptr ? windowName : "";
  window->parent = parent;
  window->procedure = &winsim::StaticControlProcedure;
  window->visible = (style & WS_VISIBLE) != 0;
  HWND handle = winsim::InsertWindow(std::move(window));
  // The class procedure sees WM_CREATE; -1 refuses the window.
  if (winsim::CallWindowProcedure(handle, WM_CREATE, 0, 0) == -1) {
    winsim::RemoveWindow(handle);
    return winsim::Fail<HWND>(ERROR_GEN_FAILURE, nullptr);
  }
  return handle;
}

extern "C" BOOL WINAPI DestroyWindow(HWND handle) {
  std::shared_ptr<Window> window = winsim::FindOrFail(handle);
  if (!window) return FALSE;
  // Only the thread that created a window can destroy it.
  if (window->threadId != GetCurrentThreadId()) return winsim::Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  window.reset();
  winsim::CallWindowProcedure(handle, WM_DESTROY, 0, 0);
  winsim::CallWindowProcedure(handle, WM_NCDESTROY, 0, 0);
  winsim::RemoveTimersOfWindow(winsim::CurrentQueue(), handle);
  return winsim::RemoveWindow(handle) ? TRUE : winsim::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
}

extern "C" BOOL WINAPI CloseWindow(HWND handle) {
  // Minimises the window; a hidden window stays hidden.
  return winsim::FindOrFail(handle) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI ShowWindow(HWND handle, int command) {
  std::shared_ptr<Window> window = winsim::FindOrFail(handle);
  if (!window) return FALSE;
  // The result is whether the window was visible before.
  return winsim::SetVisible(*window, command != SW_HIDE) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI UpdateWindow(HWND handle) {
  if (winsim::ShouldFail("UpdateWindow")) return winsim::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Nothing is ever invalidated, so there is no WM_PAINT to send.
  return winsim::FindOrFail(handle) ? TRUE : FALSE;
}

namespace winsim {
namespace {

LONG_PTR SetWindowLongOf(HWND handle, int index, LONG_PTR newLong) {
  std::shared_ptr<Window> window = FindOrFail(handle);
  if (!window) return 0;
  SetLastError(ERROR_SUCCESS);  // a previous value of 0 is then told apart from failure
  switch (index) {
    case GWLP_WNDPROC:
      if (newLong == 0) return Fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
      return reinterpret_cast<LONG_PTR>(ReplaceWindowProcedure(*window, reinterpret_cast<WNDPROC>(newLong)));
    case GWLP_USERDATA:
      return ReplaceUserData(*window, newLong);
    default:
      return Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  }
}

// On 32-bit Windows, the product's platform, SetWindowLongPtrA is
// SetWindowLongA itself, so one failure point serves both; an injected
// failure leaves the window as it was, as a refused call does.
bool SetWindowLongFails() { return ShouldFail("SetWindowLongA"); }

}  // namespace
}  // namespace winsim

extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND handle, int index, LONG_PTR newLong) {
  if (winsim::SetWindowLongFails()) return winsim::Fail<LONG_PTR>(ERROR_ACCESS_DENIED, 0);
  return winsim::SetWindowLongOf(handle, index, newLong);
}

extern "C" LONG WINAPI SetWindowLongA(HWND handle, int index, LONG newLong) {
  if (winsim::SetWindowLongFails()) return winsim::Fail<LONG>(ERROR_ACCESS_DENIED, 0);
  // Where a pointer is wider than a LONG, a LONG cannot carry a window
  // procedure: 64-bit Windows refuses the index, and so does winsim on a
  // 64-bit host. SetWindowLongPtrA is the call that works there.
  if (index == GWL_WNDPROC && sizeof(WNDPROC) > sizeof(LONG)) {
    if (!winsim::FindOrFail(handle)) return 0;
    return winsim::Fail<LONG>(ERROR_INVALID_INDEX, 0);
  }
  return static_cast<LONG>(winsim::SetWindowLongOf(handle, index, static_cast<LONG_PTR>(newLong)));
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND handle, int index) {
  std::shared_ptr<Window> window = winsim::FindOrFail(handle);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(winsim::WindowProcedure(*window));
    case GWLP_USERDATA:
      return winsim::UserData(*window);
    default:
      return winsim::Fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  }
}

extern "C" LONG WINAPI GetWindowLongA(HWND handle, int index) {
  if (index == GWL_WNDPROC && sizeof(WNDPROC) > sizeof(LONG)) {
    if (!winsim::FindOrFail(handle)) return 0;
    return winsim::Fail<LONG>(ERROR_INVALID_INDEX, 0);
  }
  return static_cast<LONG>(GetWindowLongPtrA(handle, index));
}

extern "C" HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  for (const std::shared_ptr<Window> &window : winsim::TopLevelWindows()) {
    if (className != nullptr && strcasecmp(className, window->className.c_str()) != 0) continue;
    if (windowName != nullptr && strcasecmp(windowName, window->title.c_str()) != 0) continue;
    return window->handle;
  }
  return winsim::Fail<HWND>(ERROR_FILE_NOT_FOUND, nullptr);
}

extern "C" LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  // Everything else, WM_POWERBROADCAST and WM_DEVICECHANGE included, has
  // nothing to do and answers 0, as Wine's default procedure does. For the
  // query events only BROADCAST_QUERY_DENY refuses, so 0 still grants.
  return 0;
}

namespace winsim {
namespace {

LRESULT SendToWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> window = FindOrFail(handle);
  if (!window) return 0;
  const DWORD owner = window->threadId;
  window.reset();
  // On the window's own thread a sent message is a plain call.
  if (owner == GetCurrentThreadId()) return CallWindowProcedure(handle, message, wParam, lParam);

  // Otherwise it runs on the window's thread, inside its message retrieval,
  // with the procedure the window has by then; the sender waits, running
  // what is sent to its own thread meanwhile.
  std::shared_ptr<MessageQueue> queue = FindQueue(owner);
  LRESULT result = 0;
  if (!queue || !CallOnThread(
                    *queue, [=] { return CallWindowProcedure(handle, message, wParam, lParam); }, INFINITE, &result)) {
    return 0;  // the window's thread ended first
  }
  return result;
}

}  // namespace
}  // namespace winsim

extern "C" LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  winsim::LeaveIfTerminated();
  const LRESULT result = winsim::SendToWindow(handle, message, wParam, lParam);
  winsim::LeaveIfTerminated();
  return result;
}
