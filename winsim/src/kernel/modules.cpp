// Dynamic loading over the dynamic linker. HMODULE values are dlopen
// handles. A bare module name is looked for beside the program first, as
// Windows does, then wherever dlopen looks. Every reference LoadLibrary*A and GetModuleHandleExA take is
// counted per module; FreeLibrary releases only references so taken, which
// keeps a stray FreeLibrary from closing what the linker holds for others.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "faults.h"
#include "kernel/module_names.h"
#include "machine.h"
#include "winsim/control.h"
#include "winsim/windows.h"

namespace winsim {
namespace {

// Where LOAD_LIBRARY_SEARCH_SYSTEM32 looks, in this order, unless a test or
// host chose a system directory of its own (winsim_set_system_directory).
const char *const kSystemDirectories[] = {
    "/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib",
};

struct ChosenSystemDirectory {
  std::mutex lock;
  std::string path;  // empty: the machine's own directories
};

ChosenSystemDirectory &SystemDirectoryChoice() {
  static auto *choice = new ChosenSystemDirectory;  // outlives every static destructor
  return *choice;
}

std::string ChosenSystemDirectoryPath() {
  ChosenSystemDirectory &choice = SystemDirectoryChoice();
  std::lock_guard<std::mutex> guard(choice.lock);
  return choice.path;
}

void ForgetSystemDirectory() {
  ChosenSystemDirectory &choice = SystemDirectoryChoice();
  std::lock_guard<std::mutex> guard(choice.lock);
  choice.path.clear();
}

const bool registered = RegisterReset(&ForgetSystemDirectory);

// The directory GetSystemDirectoryA names: the chosen one, else the first of
// the machine's own that exists.
std::string SystemDirectoryPath() {
  std::string chosen = ChosenSystemDirectoryPath();
  if (!chosen.empty()) return chosen;
  for (const char *candidate : kSystemDirectories) {
    if (access(candidate, F_OK) == 0) return candidate;
  }
  return kSystemDirectories[0];
}

// Counted references hold one dlopen reference per module between them:
// the first keeps the one it took, later ones give theirs back at once, and
// only the release of the last one closes it. So a further reference to a
// module already referenced, which a thread start takes every time, can be
// taken by address without the loader (ReferenceModuleAt), and its release
// needs no dlclose.
struct Modules {
  std::mutex lock;
  std::map<void *, int> references;                           // per module, taken and not released
  std::map<const struct link_map *, void *> referencedByMap;  // the handles of `references`, by link map
  int totalReferences = 0;
  std::set<void *> handedOut;  // every module handle given to a caller
};

Modules &State() {
  static Modules *modules = new Modules;  // outlives every static destructor
  return *modules;
}

void *MainProgram() {
  static void *const handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}

void HandOut(void *handle) {
  Modules &modules = State();
  std::lock_guard<std::mutex> guard(modules.lock);
  modules.handedOut.insert(handle);
}

struct link_map *LinkMapOf(void *handle) {
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// Counts a reference for which the caller took one dlopen reference.
void AddReference(void *handle) {
  const struct link_map *map = LinkMapOf(handle);
  bool alreadyHeld = false;
  {
    Modules &modules = State();
    std::lock_guard<std::mutex> guard(modules.lock);
    alreadyHeld = ++modules.references[handle] > 1;
    if (!alreadyHeld && map != nullptr) modules.referencedByMap[map] = handle;
    ++modules.totalReferences;
    modules.handedOut.insert(handle);
  }
  if (alreadyHeld) dlclose(handle);  // the module's first reference holds one for all
}

// Counts one more reference to the module of `map` if it has counted
// references already; its handle, or null.
void *AddReferenceIfHeld(const struct link_map *map) {
  Modules &modules = State();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto found = modules.referencedByMap.find(map);
  if (found == modules.referencedByMap.end()) return nullptr;
  ++modules.references[found->second];
  ++modules.totalReferences;
  return found->second;
}

enum class Dropped { Nothing, One, TheLast };

// Nothing when no counted reference to the module is left to release.
Dropped DropReference(void *handle) {
  Modules &modules = State();
  std::lock_guard<std::mutex> guard(modules.lock);
  auto found = modules.references.find(handle);
  if (found == modules.references.end()) return Dropped::Nothing;
  --modules.totalReferences;
  if (--found->second > 0) return Dropped::One;
  modules.references.erase(found);
  for (auto entry = modules.referencedByMap.begin(); entry != modules.referencedByMap.end(); ++entry) {
    if (entry->second == handle) {
      modules.referencedByMap.erase(entry);
      break;
    }
  }
  return Dropped::TheLast;
}

// A module handle this process may use: the main program's or one handed out.
bool IsKnownModule(void *handle) {
  if (handle == MainProgram()) return true;
  Modules &modules = State();
  std::lock_guard<std::mutex> guard(modules.lock);
  return modules.handedOut.count(handle) != 0;
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

HMODULE AsModule(void *handle) { return static_cast<HMODULE>(handle); }

HMODULE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Loads a shared object by the name dlopen gets, taking a counted reference.
HMODULE LoadSharedObject(const std::string &name) {
  void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail(ERROR_MOD_NOT_FOUND);
  AddReference(handle);
  return AsModule(handle);
}

// The name dlopen gets: a name with a directory is that very file (a
// relative one taken from the current directory, so that the module's file
// name is a full path, as on Windows).
std::string DlopenName(const std::string &moduleFileName) {
  std::string name = SharedObjectName(moduleFileName);
  if (HasDirectory(moduleFileName) && name[0] != '/') {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) != nullptr) name = std::string(directory) + "/" + name;
  }
  return name;
}

// The directory of the program's file, where Windows looks first for a
// module given by a bare name.
std::string ApplicationDirectory() {
  const std::string program = ExecutablePath();
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// dlopen of a module by the name it was asked for: a bare name is looked for
// in the program's directory first, then as dlopen searches.
void *OpenModule(const std::string &moduleFileName, int flags) {
  const std::string name = DlopenName(moduleFileName);
  if (!HasDirectory(moduleFileName)) {
    const std::string besideProgram = ApplicationDirectory() + "/" + name;
    if (void *handle = dlopen(besideProgram.c_str(), flags)) return handle;
  }
  return dlopen(name.c_str(), flags);
}

HMODULE LoadModule(LPCSTR fileName) {
  if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (fileName[0] == '\0') return Fail(ERROR_MOD_NOT_FOUND);
  void *handle = OpenModule(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail(ERROR_MOD_NOT_FOUND);
  AddReference(handle);
  return AsModule(handle);
}

// LOAD_LIBRARY_SEARCH_SYSTEM32: only the system directories, never the
// current directory or the library path.
HMODULE LoadSystemModule(LPCSTR fileName) {
  if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (HasDirectory(fileName)) return LoadModule(fileName);
  const std::string file = SharedObjectName(fileName);
  const std::string chosen = ChosenSystemDirectoryPath();
  if (!chosen.empty()) return LoadSharedObject(chosen + "/" + file);
  for (const char *directory : kSystemDirectories) {
    if (HMODULE module = LoadSharedObject(std::string(directory) + "/" + file)) return module;
  }
  return Fail(ERROR_MOD_NOT_FOUND);
}

// The link map of the loaded object that contains `address`, or null.
// _dl_find_object answers without the loader's lock, from a table kept for
// unwinders; dladdr1 covers whatever it does not.
struct link_map *ModuleMapAt(const void *address) {
  struct dl_find_object found;
  if (_dl_find_object(const_cast<void *>(address), &found) == 0 && found.dlfo_link_map != nullptr) {
    return found.dlfo_link_map;
  }
  Dl_info info;
  struct link_map *map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

// A new dlopen reference to the loaded object of `map`.
void *OpenModuleOfMap(const struct link_map *map) {
  if (map == LinkMapOf(MainProgram())) return dlopen(nullptr, RTLD_NOW);
  return dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
}

std::string ModulePath(void *handle) {
  if (handle == nullptr || handle == MainProgram()) return ExecutablePath();
  struct link_map *map = LinkMapOf(handle);
  if (map == nullptr) return std::string();
  if (map->l_name == nullptr || map->l_name[0] == '\0') return ExecutablePath();
  if (map->l_name[0] == '/') return map->l_name;
  char resolved[PATH_MAX];
  return realpath(map->l_name, resolved) != nullptr ? std::string(resolved) : std::string(map->l_name);
}

}  // namespace
}  // namespace winsim

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (winsim::ShouldFail("LoadLibraryA")) return winsim::Fail(ERROR_MOD_NOT_FOUND);
  return winsim::LoadModule(fileName);
}

extern "C" HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags) {
  if (winsim::ShouldFail("LoadLibraryExA")) return winsim::Fail(ERROR_MOD_NOT_FOUND);
  if (reserved != nullptr) return winsim::Fail(ERROR_INVALID_PARAMETER);
  if (flags == 0) return winsim::LoadModule(fileName);
  if (flags == LOAD_LIBRARY_SEARCH_SYSTEM32) return winsim::LoadSystemModule(fileName);
  return winsim::Fail(ERROR_INVALID_PARAMETER);
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (winsim::ShouldFail("GetProcAddress")) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void *const handle = module;
  if (!winsim::IsKnownModule(handle)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Lookups by ordinal (a "name" below 0x10000) are not supported.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void *symbol = dlsym(handle, procName);
  // dlsym also searches the module's dependencies; GetProcAddress sees only
  // what the module itself exports.
  Dl_info info;
  struct link_map *owner = nullptr;
  if (symbol == nullptr || dladdr1(symbol, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) == 0 ||
      owner != winsim::LinkMapOf(handle)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
  const winsim::Dropped dropped = winsim::DropReference(module);
  if (dropped == winsim::Dropped::Nothing) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (dropped == winsim::Dropped::TheLast) dlclose(module);
  return TRUE;
}

extern "C" void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  FreeLibrary(module);
  ExitThread(exitCode);  // returns to winsim's thread trampoline, never into the freed code
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return winsim::AsModule(winsim::MainProgram());
  // RTLD_NOLOAD finds a loaded object only; it takes a reference, given back
  // at once, since GetModuleHandleA takes none.
  void *handle = winsim::OpenModule(moduleName, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return winsim::Fail(ERROR_MOD_NOT_FOUND);
  dlclose(handle);
  winsim::HandOut(handle);
  return winsim::AsModule(handle);
}

extern "C" BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE *module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if (winsim::ShouldFail("GetModuleHandleExA")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  const bool unchanged = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
  const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
  if (unchanged && pin) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  void *handle = nullptr;
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
    const struct link_map *map = winsim::ModuleMapAt(moduleNameOrAddress);
    if (map != nullptr && !unchanged && !pin) {
      if (void *held = winsim::AddReferenceIfHeld(map)) {  // counted without the loader
        *module = winsim::AsModule(held);
        return TRUE;
      }
    }
    handle = map != nullptr ? winsim::OpenModuleOfMap(map) : nullptr;
  } else if (moduleNameOrAddress == nullptr) {
    handle = dlopen(nullptr, RTLD_NOW);
  } else {
    handle = winsim::OpenModule(moduleNameOrAddress, RTLD_NOW | RTLD_NOLOAD);
  }
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (unchanged) {
    dlclose(handle);
    winsim::HandOut(handle);
  } else if (pin) {
    winsim::HandOut(handle);  // the reference is kept for good, uncounted
  } else {
    winsim::AddReference(handle);
  }
  *module = winsim::AsModule(handle);
  return TRUE;
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (winsim::ShouldFail("GetModuleFileNameA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (module != nullptr && !winsim::IsKnownModule(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::string path = winsim::ModulePath(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    // Truncated to size characters, the terminating NUL included.
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

extern "C" UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  if (winsim::ShouldFail("GetSystemDirectoryA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const std::string directory = winsim::SystemDirectoryPath();
  const UINT length = static_cast<UINT>(directory.size());
  if (buffer == nullptr || size <= length) return length + 1;  // the size needed, NUL included
  std::memcpy(buffer, directory.c_str(), length + 1);
  return length;
}

extern "C" int winsim_set_system_directory(const char *path) {
  winsim::ChosenSystemDirectory &choice = winsim::SystemDirectoryChoice();
  std::lock_guard<std::mutex> guard(choice.lock);
  choice.path = path != nullptr ? path : "";
  while (choice.path.size() > 1 && choice.path.back() == '/') choice.path.pop_back();
  return 1;
}

extern "C" int winsim_loaded_modules(void) {
  winsim::Modules &modules = winsim::State();
  std::lock_guard<std::mutex> guard(modules.lock);
  return modules.totalReferences;
}
