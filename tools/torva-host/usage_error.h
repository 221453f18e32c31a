// The host's exit codes, and the error that bad input raises: it carries the
// one line that tells the user what was wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace torva::host {

enum ExitCode { kExitSuccess = 0, kExitCallFailed = 1, kExitUsage = 2 };

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace torva::host
