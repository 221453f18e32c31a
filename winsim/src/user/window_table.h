// Windows: the table of live windows, each owned by the thread that created
// it and carrying its class, title, visibility and current window procedure.
// Window handles are user objects, not kernel handles: they live in this
// table, not in the handle table, and are never reused within a process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "winsim/windows.h"

namespace winsim {

struct Window {
  HWND handle = nullptr;
  DWORD threadId = 0;
  std::string className;
  std::string title;
  HWND parent = nullptr;
  // Guarded by the table's lock.
  WNDPROC procedure = nullptr;
  LONG_PTR userData = 0;
  bool visible = false;
};

// Adds a window and gives it its handle.
HWND InsertWindow(std::shared_ptr<Window> window);

// The window a handle names, or null.
std::shared_ptr<Window> LookupWindow(HWND handle);

// Removes a window from the table; false when it was not there.
bool RemoveWindow(HWND handle);

// Every window without a parent, in creation order.
std::vector<std::shared_ptr<Window>> TopLevelWindows();

// Reads or replaces a window's procedure under the table's lock.
WNDPROC WindowProcedure(const Window &window);
WNDPROC ReplaceWindowProcedure(Window &window, WNDPROC procedure);
LONG_PTR ReplaceUserData(Window &window, LONG_PTR userData);
LONG_PTR UserData(const Window &window);
bool SetVisible(Window &window, bool visible);  // gives the previous visibility

// Calls the window's current procedure on the calling thread.
LRESULT CallWindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Removes every window a thread owns, without calling their procedures (the
// thread is gone); called when the thread ends.
void RemoveWindowsOfThread(DWORD threadId);

}  // namespace winsim
