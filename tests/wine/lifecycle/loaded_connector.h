// One LoadLibrary of the connector by its full path, as a host that loads
// it per transaction makes it, with the exports the life-cycle checks call.
// The destructor frees the module unless Free came first.
#pragma once

#include <string>

#include "platform/proc_address.h"
#include "platform/win32.h"
#include "support/connector_install.h"

namespace torva::test {

class LoadedConnector {
 public:
  explicit LoadedConnector(const std::string &path) : module_(LoadLibraryA(path.c_str())) {
    if (module_ == nullptr) return;
    api.Open = LookupProc<decltype(api.Open)>(module_, "Open");
    api.Close = LookupProc<decltype(api.Close)>(module_, "Close");
    api.Write = LookupProc<decltype(api.Write)>(module_, "Write");
    api.Read = LookupProc<decltype(api.Read)>(module_, "Read");
    api.Register = LookupProc<decltype(api.Register)>(module_, "Register");
  }
  ~LoadedConnector() { Free(); }
  LoadedConnector(const LoadedConnector &) = delete;
  LoadedConnector &operator=(const LoadedConnector &) = delete;

  bool Loaded() const {
    return api.Open != nullptr && api.Close != nullptr && api.Write != nullptr && api.Read != nullptr &&
           api.Register != nullptr;
  }
  HMODULE Module() const { return module_; }

  // The host's FreeLibrary; the exports must not be called after it.
  void Free() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    api = ConnectorApi{};
  }

  ConnectorApi api;  // Open, Close, Write, Read and Register

 private:
  HMODULE module_;
};

// Whether the module of that path is still mapped in the process.
inline bool ModuleLoaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }

}  // namespace torva::test
