// A process-wide record of text that the simulated machine keeps for the
// control API to read back (debugger output, message boxes): appended under
// its own lock, emptied by winsim_reset, and copied out the way the control
// API's readers copy (at most capacity - 1 bytes and a NUL; the result is
// the whole record's length). An environment variable set to a non-empty
// value also echoes every append to stderr.
#pragma once

#include <mutex>
#include <string>

namespace winsim {

class TextRecord {
 public:
  explicit TextRecord(const char *echoVariable) : echoVariable_(echoVariable) {}

  void Append(const std::string &text);
  void Clear();
  int CopyOut(char *buffer, unsigned capacity);

 private:
  const char *const echoVariable_;
  std::mutex lock_;
  std::string text_;
};

// Copies `text` into `buffer` as the control API's readers do and returns
// its whole length.
int CopyOutText(const std::string &text, char *buffer, unsigned capacity);

}  // namespace winsim
