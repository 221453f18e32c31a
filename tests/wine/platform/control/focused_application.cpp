/*
 * Runs a small window on its own thread and collects the characters typed into it. The first call
 * that needs the window creates the thread and waits until the window exists or has failed; that
 * outcome then holds for the whole process. The window's thread appends to the shared text, and
 * callers copy or clear it, under one lock.
 */
#include "control/focused_application.h"

#include "platform/win32.h"

namespace torva::wine {
namespace {

constexpr char kWindowClass[] = "TorvaFocusedApplication";

// The application's state. Its thread writes the text, test threads read and
// clear it.
struct Application {
  CRITICAL_SECTION lock;
  std::string text;
  HWND window = nullptr;
  HANDLE started = nullptr;
};

Application &TheApplication() {
  // The lock is initialised inside the static's initialiser, which C++ runs once even when threads
  // race, so no caller can see the state with an unready lock.
  static Application *application = [] {
    auto *made = new Application;  // lives to the process's end, as its thread does
    InitializeCriticalSection(&made->lock);
    return made;
  }();
  return *application;
}

LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) {
    Application &application = TheApplication();
    // Enter arrives as 13 and is kept as 10; other characters are cut to one byte.
    const char character = wParam == '\r' ? '\n' : static_cast<char>(wParam);
    EnterCriticalSection(&application.lock);
    application.text.push_back(character);
    LeaveCriticalSection(&application.lock);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI RunApplication(LPVOID) {
  Application &application = TheApplication();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ApplicationProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);
  application.window = CreateWindowExA(0, kWindowClass, "torva-focused-application", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                       0, 0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (application.window != nullptr) {
    SetForegroundWindow(application.window);
    SetFocus(application.window);
  }
  // Signalled also when the window could not be created, or StartOnce would wait forever. The
  // window handle is written before this, so the waiter may read it without the lock.
  SetEvent(application.started);
  if (application.window == nullptr) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

bool StartOnce() {
  Application &application = TheApplication();
  application.started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (application.started == nullptr) return false;
  const HANDLE thread = CreateThread(nullptr, 0, RunApplication, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  // The new thread does not touch the event after signalling it, so it can be closed once the wait
  // returns.
  WaitForSingleObject(application.started, INFINITE);
  CloseHandle(application.started);
  application.started = nullptr;
  return application.window != nullptr;
}

bool Started() {
  static const bool started = StartOnce();
  return started;
}

}  // namespace

void FocusApplication() {
  if (!Started()) return;
  const HWND window = TheApplication().window;
  if (GetForegroundWindow() != window) SetForegroundWindow(window);
}

void ResetFocusedApplication() {
  if (!Started()) return;
  FocusApplication();
  Application &application = TheApplication();
  EnterCriticalSection(&application.lock);
  application.text.clear();
  LeaveCriticalSection(&application.lock);
}

std::string FocusedText() {
  // Does not start the application: before the first start the text is just empty.
  Application &application = TheApplication();
  EnterCriticalSection(&application.lock);
  std::string text = application.text;
  LeaveCriticalSection(&application.lock);
  return text;
}

bool FocusedApplicationRuns() { return Started(); }

}  // namespace torva::wine
