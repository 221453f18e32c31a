// The connector, loaded as a point-of-sale host loads it: by its full path
// in this program's own directory (LoadLibraryA; on Linux winsim maps
// "torvaConnector.dll" to "libtorvaConnector.so"; an installation on Linux
// keeps it in lib/ beside bin/, where it is looked for next), its exports
// found by name with GetProcAddress. The module is freed when this object
// goes.
#pragma once

#include <memory>
#include <string>

#include "platform/handle_owners.h"
#include "platform/win32.h"
#include "torva/connector.h"

namespace torva::host {

struct ConnectorExports {
  int(TORVA_CALL *Open)(const char *) = nullptr;
  int(TORVA_CALL *Close)() = nullptr;
  int(TORVA_CALL *Write)(const void *, int, int) = nullptr;
  int(TORVA_CALL *Read)(void *, int, unsigned) = nullptr;
  int(TORVA_CALL *Interrupt)(int) = nullptr;
  unsigned char(TORVA_CALL *Register)(TorvaAttachCallback) = nullptr;
  int(TORVA_CALL *KBFormatType)(int) = nullptr;
  int(TORVA_CALL *KBAttachDevice)(int) = nullptr;
  int(TORVA_CALL *ResetCapsLockFlag)() = nullptr;
  int(TORVA_CALL *EncryptType)(int) = nullptr;
};

class ConnectorLibrary {
 public:
  // The loaded connector with every export the host calls, or null with
  // `error` saying what was missing.
  static std::unique_ptr<ConnectorLibrary> Load(std::string &error);

  ConnectorLibrary(const ConnectorLibrary &) = delete;
  ConnectorLibrary &operator=(const ConnectorLibrary &) = delete;

  const ConnectorExports &exports() const { return exports_; }

 private:
  explicit ConnectorLibrary(HMODULE module) : module_(module) {}

  ModuleHandle module_;
  ConnectorExports exports_;
};

}  // namespace torva::host
