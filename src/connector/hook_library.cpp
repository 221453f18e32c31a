#include "connector/hook_library.h"

#include "connector/session_state.h"
#include "platform/module_directory.h"
#include "platform/proc_address.h"

namespace torva {
namespace {

const char *const kHookLibraryNames[] = {"TorvaKeyHook.dll", "CardWedgeHook.dll"};

// Paths are built in buffers on the stack, so that binding allocates nothing
// and cannot fail for want of memory.
HMODULE LoadFrom(bool (*findDirectory)(PathChar *, DWORD), const char *fileName) {
  PathChar directory[kPathCapacity];
  PathChar path[kPathCapacity];
  if (!findDirectory(directory, kPathCapacity) || !JoinPath(path, kPathCapacity, directory, fileName)) return nullptr;
  return LoadLibraryAtPath(path);
}

template <class Function>
bool Resolve(HMODULE module, const char *name, Function &entry) {
  entry = LookupProc<Function>(module, name);
  return entry != nullptr;
}

}  // namespace

// The system directory is named through GetSystemDirectory rather than
// searched with LOAD_LIBRARY_SEARCH_SYSTEM32, a flag that Windows 7 without
// its loader update, still found on POS terminals, refuses.
HMODULE LoadFromTrustedPlaces(const char *fileName) {
  if (HMODULE module = LoadFrom(&OwnModuleDirectory, fileName)) return module;
  return LoadFrom(&SystemDirectory, fileName);
}

HookBinding LoadHookLibrary(HookTable &table, bool releaseOnFailure) {
  for (const char *name : kHookLibraryNames) {
    table.module = LoadFromTrustedPlaces(name);
    if (table.module != nullptr) break;
  }
  if (table.module == nullptr) return HookBinding::Missing;

  const bool required = Resolve(table.module, "setupHook", table.setupHook) &&
                        Resolve(table.module, "uninstallHook", table.uninstallHook) &&
                        Resolve(table.module, "Delete", table.deleteHook) &&
                        Resolve(table.module, "clearData", table.clearData);
  if (!required) {
    if (releaseOnFailure) ReleaseHookLibrary(table);
    return HookBinding::Incomplete;
  }
  Resolve(table.module, "KBFormatType", table.kbFormatType);
  Resolve(table.module, "KBAttachDevice", table.kbAttachDevice);
  Resolve(table.module, "ResetCapsLockFlag", table.resetCapsLockFlag);
  Resolve(table.module, "EncryptType", table.encryptType);
  Resolve(table.module, "beginSession", table.beginSession);
  Resolve(table.module, "endSession", table.endSession);
  return HookBinding::Bound;
}

void ReleaseHookLibrary(HookTable &table) {
  const HMODULE module = table.module;
  const NoArgumentHookFunction endSession = table.endSession;
  table = HookTable{};
  if (endSession != nullptr) endSession();
  if (module != nullptr) FreeLibrary(module);
}

void BeginHookSession() {
  HookUse use;
  use.Begin();
  if (use.Hooks().beginSession != nullptr) use.Hooks().beginSession();
}

HookBinding BindHookLibrary(bool releaseOnFailure) {
  UnbindHookLibrary();  // a library still bound is released, never leaked
  HookTable loaded;
  const HookBinding bound = LoadHookLibrary(loaded, releaseOnFailure);
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  session.State().hooks = loaded;
  return bound;
}

void UnbindHookLibrary() {
  HookTable released;
  {
    Session &session = Session::Instance();
    std::unique_lock<Mutex> held(session.Lock());
    session.WaitForNoHookUsers(held);
    released = session.State().hooks;
    session.State().hooks = HookTable{};
  }
  ReleaseHookLibrary(released);
}

}  // namespace torva
