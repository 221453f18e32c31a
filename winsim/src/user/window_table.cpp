#include "user/window_table.h"

#include <map>
#include <mutex>

namespace winsim {
namespace {

struct WindowTable {
  std::mutex lock;
  std::map<HWND, std::shared_ptr<Window>> windows;  // handles grow, so map order is creation order
  uintptr_t nextHandle = 0x10010;
};

WindowTable &Table() {
  static auto *table = new WindowTable;  // outlives every static destructor
  return *table;
}

}  // namespace

HWND InsertWindow(std::shared_ptr<Window> window) {
  WindowTable &table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // Window handles are even values that look like Windows' (0x10010, ...).
  HWND handle = reinterpret_cast<HWND>(table.nextHandle);
  table.nextHandle += 2;
  window->handle = handle;
  table.windows[handle] = std::move(window);
  return handle;
}

std::shared_ptr<Window> LookupWindow(HWND handle) {
  WindowTable &table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.windows.find(handle);
  return found == table.windows.end() ? nullptr : found->second;
}

bool RemoveWindow(HWND handle) {
  WindowTable &table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.windows.erase(handle) != 0;
}

std::vector<std::shared_ptr<Window>> TopLevelWindows() {
  WindowTable &table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  std::vector<std::shared_ptr<Window>> topLevel;
  for (const auto &entry : table.windows) {
    if (entry.second->parent == nullptr) topLevel.push_back(entry.second);
  }
  return topLevel;
}

WNDPROC WindowProcedure(const Window &window) {
  std::lock_guard<std::mutex> guard(Table().lock);
  return window.procedure;
}

WNDPROC ReplaceWindowProcedure(Window &window, WNDPROC procedure) {
  std::lock_guard<std::mutex> guard(Table().lock);
  WNDPROC previous = window.procedure;
  window.procedure = procedure;
  return previous;
}

LONG_PTR ReplaceUserData(Window &window, LONG_PTR userData) {
  std::lock_guard<std::mutex> guard(Table().lock);
  LONG_PTR previous = window.userData;
  window.userData = userData;
  return previous;
}

LONG_PTR UserData(const Window &window) {
  std::lock_guard<std::mutex> guard(Table().lock);
  return window.userData;
}

bool SetVisible(Window &window, bool visible) {
  std::lock_guard<std::mutex> guard(Table().lock);
  const bool previous = window.visible;
  window.visible = visible;
  return previous;
}

LRESULT CallWindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = nullptr;
  {
    std::shared_ptr<Window> window = LookupWindow(handle);
    if (window) procedure = WindowProcedure(*window);
  }
  if (procedure == nullptr) return 0;
  return procedure(handle, message, wParam, lParam);
}

void RemoveWindowsOfThread(DWORD threadId) {
  WindowTable &table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (auto entry = table.windows.begin(); entry != table.windows.end();) {
    if (entry->second->threadId == threadId) {
      entry = table.windows.erase(entry);
    } else {
      ++entry;
    }
  }
}

}  // namespace winsim
