// MessageBoxA: there is no one to click, so the box answers IDOK at once. Each
// box is kept as a line "caption: text\n" in a process-wide record that the
// control API reads and winsim_reset empties; with WINSIM_MESSAGE_BOX_ECHO set
// to a non-empty value the line also goes to stderr, for a technician
// watching a host run. Without it stderr stays quiet: a test that makes a box
// on purpose reads it from the record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "machine.h"
#include "winsim/control.h"
#include "winsim/windows.h"

namespace winsim {
namespace {

struct MessageBoxRecord {
  std::mutex lock;
  std::string lines;
};

MessageBoxRecord &Record() {
  static auto *record = new MessageBoxRecord;  // outlives every static destructor
  return *record;
}

void ClearRecord() {
  MessageBoxRecord &record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.lines.clear();
}

const bool registered = RegisterReset(&ClearRecord);

bool EchoRequested() {
  const char *echo = std::getenv("WINSIM_MESSAGE_BOX_ECHO");
  return echo != nullptr && echo[0] != '\0';
}

}  // namespace
}  // namespace winsim

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  // Windows titles a box without caption "Error".
  std::string line = caption != nullptr ? caption : "Error";
  line += ": ";
  line += text != nullptr ? text : "";
  line += '\n';
  winsim::MessageBoxRecord &record = winsim::Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.lines += line;
  if (winsim::EchoRequested()) std::fputs(line.c_str(), stderr);
  return IDOK;
}

extern "C" int winsim_message_boxes(char *buffer, unsigned capacity) {
  winsim::MessageBoxRecord &record = winsim::Record();
  std::lock_guard<std::mutex> guard(record.lock);
  if (buffer != nullptr && capacity > 0) {
    const size_t copied = record.lines.size() < capacity - 1 ? record.lines.size() : capacity - 1;
    std::memcpy(buffer, record.lines.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(record.lines.size());
}
