// The connector as a host sees it: a copy of the built library in a scratch
// directory, optionally with a hook library beside it, loaded by its full
// path, with its fifteen exports resolved by name.
//
//   ConnectorInstall install(HookLibrary::Recording);
//   ASSERT_TRUE(install.Loaded());
//   EXPECT_EQ(install.api.Open("TORVA\\05F9\\2030"), 1);
#pragma once

#include <string>

#include "platform/win32.h"
#include "support/scratch_directory.h"
#include "torva/connector.h"

namespace torva::test {

// Which hook library lies beside the connector.
enum class HookLibrary {
  None,          // none at all
  Real,          // the product's TorvaKeyHook
  Recording,     // the recording double (every entry point)
  NoClearData,   // a double lacking "clearData"
  RequiredOnly,  // a double lacking the optional KB entry points
};

struct ConnectorApi {
  int(TORVA_CALL *Open)(const char *) = nullptr;
  int(TORVA_CALL *kopen)(const char *) = nullptr;
  int(TORVA_CALL *Close)() = nullptr;
  int(TORVA_CALL *kclose)() = nullptr;
  int(TORVA_CALL *Write)(const void *, int, int) = nullptr;
  int(TORVA_CALL *kwrite)(const void *, int) = nullptr;
  int(TORVA_CALL *Read)(void *, int, unsigned) = nullptr;
  int(TORVA_CALL *kread)(void *, int, unsigned) = nullptr;
  int(TORVA_CALL *Interrupt)(int) = nullptr;
  int(TORVA_CALL *kinterrupt)(int) = nullptr;
  unsigned char(TORVA_CALL *Register)(TorvaAttachCallback) = nullptr;
  int(TORVA_CALL *KBFormatType)(int) = nullptr;
  int(TORVA_CALL *KBAttachDevice)(int) = nullptr;
  int(TORVA_CALL *ResetCapsLockFlag)() = nullptr;
  int(TORVA_CALL *EncryptType)(int) = nullptr;
};

class ConnectorInstall {
 public:
  explicit ConnectorInstall(HookLibrary hook = HookLibrary::None);
  // Installs into a new subdirectory of the scratch directory, named by
  // `subdirectory` in UTF-8 (any characters, any length the platform's wide
  // paths take), and loads the connector from there by its full path.
  ConnectorInstall(HookLibrary hook, const std::string &subdirectory);
  ~ConnectorInstall();
  ConnectorInstall(const ConnectorInstall &) = delete;
  ConnectorInstall &operator=(const ConnectorInstall &) = delete;

  // True when the connector was loaded and every export resolved.
  bool Loaded() const { return loaded_; }
  // The scratch directory (the install's parent when it has a subdirectory).
  const std::string &Directory() const { return directory_.Path(); }
  HMODULE Module() const { return module_; }

  // Unloads the connector now (the destructor does it otherwise).
  void Unload();

  ConnectorApi api;

 private:
  void Install(HookLibrary hook, const std::string &subdirectory);

  ScratchDirectory directory_;
  HMODULE module_ = nullptr;
  bool loaded_ = false;
};

// The built file of a hook library choice (empty for None).
std::string HookLibraryFile(HookLibrary hook);

}  // namespace torva::test
