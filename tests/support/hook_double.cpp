#include "support/hook_double.h"

#include <algorithm>

#include "platform/proc_address.h"

namespace torva::test {

HookDouble::HookDouble(const ConnectorInstall &install) {
  module_ = LoadLibraryA((install.Directory() + "TorvaKeyHook.dll").c_str());
  if (module_ == nullptr) return;
  if (auto control = LookupProc<HookDoubleControlFunction>(module_, "hook_double_control")) control_ = control();
}

HookDouble::~HookDouble() {
  if (module_ != nullptr) FreeLibrary(module_);
}

std::string HookDouble::Log() const {
  const int length = std::min<int>(control_->logLength.load(), sizeof control_->log - 1);
  return std::string(control_->log, static_cast<size_t>(length));
}

void HookDouble::ClearLog() { control_->logLength = 0; }

}  // namespace torva::test
