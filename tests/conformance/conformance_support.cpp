#include "conformance/conformance_support.h"

#include <cctype>
#include <cstring>

namespace torva::conformance {

bool SameGuid(const GUID &left, const GUID &right) { return std::memcmp(&left, &right, sizeof(GUID)) == 0; }

HWND CreateStaticWindow(const char *title) {
  return CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void EnsureMessageQueue() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

namespace {
thread_local bool retrieving = false;
}  // namespace

void RunMessageLoop() {
  MSG message;
  retrieving = true;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    retrieving = false;
    DispatchMessageA(&message);
    retrieving = true;
  }
  retrieving = false;
}

bool InsideMessageRetrieval() { return retrieving; }

void DrainMessageQueue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

std::string LowerCase(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool SystemModule(const char *module, const char *marker) {
#ifdef _WIN32
  HMODULE loaded = GetModuleHandleA(module);
  return loaded != nullptr && GetProcAddress(loaded, marker) == nullptr;
#else
  (void)module;
  (void)marker;
  return false;
#endif
}

}  // namespace torva::conformance
