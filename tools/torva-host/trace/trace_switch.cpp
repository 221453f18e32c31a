/*
 * Checks the directory, then stores the on flag and its absolute path as two registry values,
 * stopping at the first step that fails.
 */
#include "trace/trace_switch.h"

#include <filesystem>
#include <system_error>

#include "platform/win32.h"
#include "winsim/control.h"

namespace torva::host {

bool SwitchConnectorTraceOn(const std::string &directory, std::string &error) {
  static const char kKey[] = "SOFTWARE\\opos_common\\torva";
  std::error_code failure;
  const std::filesystem::path absolute = std::filesystem::absolute(directory, failure).lexically_normal();
  // The error from absolute() is tested first because is_directory overwrites failure.
  if (failure || !std::filesystem::is_directory(absolute, failure)) {
    error = "--trace: \"" + directory + "\" is no directory";
    return false;
  }
  const std::string text = absolute.string();
  const DWORD on = 1;
  // The size passed for TRACEDIR counts the closing NUL: /tmp/t is stored as 7 bytes.
  if (winsim_registry_set(kKey, "TRACE", REG_DWORD, &on, sizeof on) != 1 ||
      winsim_registry_set(kKey, "TRACEDIR", REG_SZ, text.c_str(), static_cast<unsigned>(text.size() + 1)) != 1) {
    error = "--trace: the simulated registry refused the setting";
    return false;
  }
  return true;
}

}  // namespace torva::host
