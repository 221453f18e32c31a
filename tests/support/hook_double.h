// Access to the recording hook-library double that lies beside a test's
// connector install: its call counts, call log and scripted results.
#pragma once

#include <string>

#include "doubles/recording_hook.h"
#include "support/connector_install.h"

namespace torva::test {

class HookDouble {
 public:
  // Loads (or references) the double in the install's directory.
  explicit HookDouble(const ConnectorInstall &install);
  ~HookDouble();
  HookDouble(const HookDouble &) = delete;
  HookDouble &operator=(const HookDouble &) = delete;

  bool Loaded() const { return control_ != nullptr; }
  HookDoubleControl &Control() { return *control_; }
  int Calls(HookEntry entry) const { return control_->calls[entry].load(); }
  void SetResult(HookEntry entry, int result) { control_->results[entry] = result; }
  // The calls so far, one letter each (see HookDoubleControl::log).
  std::string Log() const;
  void ClearLog();

 private:
  HMODULE module_ = nullptr;
  HookDoubleControl *control_ = nullptr;
};

}  // namespace torva::test
