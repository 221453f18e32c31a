#include "connector/hook_library.h"

#include <string>

#include "connector/session_state.h"
#include "platform/module_directory.h"
#include "platform/proc_address.h"

namespace torva {
namespace {

const char *const kHookLibraryNames[] = {"TorvaKeyHook.dll", "CardWedgeHook.dll"};

HMODULE LoadFromTrustedPlaces(const char *fileName) {
  const std::string ownDirectory = OwnModuleDirectory();
  if (!ownDirectory.empty()) {
    if (HMODULE module = LoadLibraryA((ownDirectory + fileName).c_str())) return module;
  }
  return LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <class Function>
bool Resolve(HMODULE module, const char *name, Function &entry) {
  entry = LookupProc<Function>(module, name);
  return entry != nullptr;
}

}  // namespace

bool LoadHookLibrary(HookTable &table, bool releaseOnFailure) {
  for (const char *name : kHookLibraryNames) {
    table.module = LoadFromTrustedPlaces(name);
    if (table.module != nullptr) break;
  }
  if (table.module == nullptr) return false;

  const bool required = Resolve(table.module, "setupHook", table.setupHook) &&
                        Resolve(table.module, "uninstallHook", table.uninstallHook) &&
                        Resolve(table.module, "Delete", table.deleteHook) &&
                        Resolve(table.module, "clearData", table.clearData);
  if (!required) {
    if (releaseOnFailure) ReleaseHookLibrary(table);
    return false;
  }
  Resolve(table.module, "KBFormatType", table.kbFormatType);
  Resolve(table.module, "KBAttachDevice", table.kbAttachDevice);
  Resolve(table.module, "ResetCapsLockFlag", table.resetCapsLockFlag);
  Resolve(table.module, "EncryptType", table.encryptType);
  return true;
}

void ReleaseHookLibrary(HookTable &table) {
  const HMODULE module = table.module;
  table = HookTable{};
  if (module != nullptr) FreeLibrary(module);
}

bool BindHookLibrary(bool releaseOnFailure) {
  UnbindHookLibrary();  // a library still bound is released, never leaked
  HookTable loaded;
  const bool bound = LoadHookLibrary(loaded, releaseOnFailure);
  Session &session = Session::Instance();
  std::lock_guard<std::mutex> held(session.Lock());
  session.State().hooks = loaded;
  return bound;
}

void UnbindHookLibrary() {
  HookTable released;
  {
    Session &session = Session::Instance();
    std::unique_lock<std::mutex> held(session.Lock());
    session.WaitForNoHookUsers(held);
    released = session.State().hooks;
    session.State().hooks = HookTable{};
  }
  ReleaseHookLibrary(released);
}

}  // namespace torva
