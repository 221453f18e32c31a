#include "support/connector_install.h"

#include <type_traits>

#include "platform/proc_address.h"

namespace torva::test {

std::string HookLibraryFile(HookLibrary hook) {
  const std::string build = BuildDirectory();
  const std::string fileName = ModuleFileName("TorvaKeyHook");
  switch (hook) {
    case HookLibrary::None:
      return {};
    case HookLibrary::Real:
      return build + fileName;
    case HookLibrary::Recording:
      return build + "doubles/recording/" + fileName;
    case HookLibrary::NoClearData:
      return build + "doubles/no_clear_data/" + fileName;
    case HookLibrary::RequiredOnly:
      return build + "doubles/required_only/" + fileName;
  }
  return {};
}

ConnectorInstall::ConnectorInstall(HookLibrary hook) {
  const std::string connectorFile = ModuleFileName("torvaConnector");
  if (!CopyFile(BuildDirectory() + connectorFile, directory_.Path() + connectorFile)) return;
  if (hook != HookLibrary::None &&
      !CopyFile(HookLibraryFile(hook), directory_.Path() + ModuleFileName("TorvaKeyHook"))) {
    return;
  }
  module_ = LoadLibraryA((directory_.Path() + "torvaConnector.dll").c_str());
  if (module_ == nullptr) return;

  bool all = true;
  auto resolve = [&](auto &entry, const char *name) {
    entry = LookupProc<std::remove_reference_t<decltype(entry)>>(module_, name);
    all = all && entry != nullptr;
  };
  resolve(api.Open, "Open");
  resolve(api.kopen, "kopen");
  resolve(api.Close, "Close");
  resolve(api.kclose, "kclose");
  resolve(api.Write, "Write");
  resolve(api.kwrite, "kwrite");
  resolve(api.Read, "Read");
  resolve(api.kread, "kread");
  resolve(api.Interrupt, "Interrupt");
  resolve(api.kinterrupt, "kinterrupt");
  resolve(api.Register, "Register");
  resolve(api.KBFormatType, "KBFormatType");
  resolve(api.KBAttachDevice, "KBAttachDevice");
  resolve(api.ResetCapsLockFlag, "ResetCapsLockFlag");
  resolve(api.EncryptType, "EncryptType");
  loaded_ = all;
}

ConnectorInstall::~ConnectorInstall() { Unload(); }

void ConnectorInstall::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
  loaded_ = false;
  api = ConnectorApi{};
}

}  // namespace torva::test
