#include "connector_library.h"

#include "platform/proc_address.h"

namespace torva::host {
namespace {

std::string ProgramDirectory() {
  char path[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "";
  std::string directory(path, length);
  directory.resize(directory.find_last_of("\\/") + 1);
  return directory;
}

// Looks `name` up; on a miss records it in `missing`.
template <class Function>
void Find(HMODULE module, const char *name, Function &function, std::string &missing) {
  function = LookupProc<Function>(module, name);
  if (function == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
}

// The connector beside this program (the build's directory, a Windows
// installation), else, on Linux, in the installation's library directory
// that TORVA_HOST_INSTALLED_LIBRARY_DIR names relative to this program's.
HMODULE LoadFromTrustedDirectory(std::string &path) {
  const std::string directory = ProgramDirectory();
  path = directory + "torvaConnector.dll";
  HMODULE module = LoadLibraryA(path.c_str());
#ifdef TORVA_HOST_INSTALLED_LIBRARY_DIR
  if (module == nullptr) {
    const std::string installed = directory + TORVA_HOST_INSTALLED_LIBRARY_DIR "torvaConnector.dll";
    module = LoadLibraryA(installed.c_str());
    if (module != nullptr) path = installed;
  }
#endif
  return module;
}

}  // namespace

std::unique_ptr<ConnectorLibrary> ConnectorLibrary::Load(std::string &error) {
  std::string path;
  const HMODULE module = LoadFromTrustedDirectory(path);
  if (module == nullptr) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  std::unique_ptr<ConnectorLibrary> library(new ConnectorLibrary(module));
  ConnectorExports &exports = library->exports_;
  std::string missing;
  Find(module, "Open", exports.Open, missing);
  Find(module, "Close", exports.Close, missing);
  Find(module, "Write", exports.Write, missing);
  Find(module, "Read", exports.Read, missing);
  Find(module, "Interrupt", exports.Interrupt, missing);
  Find(module, "Register", exports.Register, missing);
  Find(module, "KBFormatType", exports.KBFormatType, missing);
  Find(module, "KBAttachDevice", exports.KBAttachDevice, missing);
  Find(module, "ResetCapsLockFlag", exports.ResetCapsLockFlag, missing);
  Find(module, "EncryptType", exports.EncryptType, missing);
  if (!missing.empty()) {
    error = path + " lacks the export(s) " + missing;
    return nullptr;
  }
  return library;
}

}  // namespace torva::host
