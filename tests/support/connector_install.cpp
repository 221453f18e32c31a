#include "support/connector_install.h"

#include <filesystem>
#include <system_error>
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

ConnectorInstall::ConnectorInstall(HookLibrary hook) { Install(hook, {}); }

ConnectorInstall::ConnectorInstall(HookLibrary hook, const std::string &subdirectory) { Install(hook, subdirectory); }

void ConnectorInstall::Install(HookLibrary hook, const std::string &subdirectory) {
  // Paths go through std::filesystem, which takes any UTF-8 name and uses
  // the wide-character calls on Windows.
  namespace fs = std::filesystem;
  fs::path target = fs::u8path(directory_.Path());
  if (!subdirectory.empty()) {
    target /= fs::u8path(subdirectory);
#ifdef _WIN32
    // Beyond MAX_PATH the wide calls take a path only in its "\\?\" form,
    // with backslashes alone.
    target.make_preferred();
    if (target.wstring().size() >= MAX_PATH - 20) target = fs::path(L"\\\\?\\" + target.wstring());
#endif
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return;
  }
  auto copy = [&](const std::string &from, const std::string &name) {
    std::error_code error;
    fs::copy_file(fs::u8path(from), target / name, fs::copy_options::overwrite_existing, error);
    return !error;
  };
  const std::string connectorFile = ModuleFileName("torvaConnector");
  if (!copy(BuildDirectory() + connectorFile, connectorFile)) return;
  if (hook != HookLibrary::None && !copy(HookLibraryFile(hook), ModuleFileName("TorvaKeyHook"))) return;
#ifdef _WIN32
  module_ = LoadLibraryW((target / "torvaConnector.dll").wstring().c_str());
#else
  module_ = LoadLibraryA((target / "torvaConnector.dll").string().c_str());
#endif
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
