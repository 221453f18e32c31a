// OutputDebugStringA: the text goes to a process-wide capture that the
// control API reads (and winsim_reset empties), and to stderr when
// WINSIM_DEBUG_ECHO is set to a non-empty value.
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

struct DebugCapture {
  std::mutex lock;
  std::string text;
};

DebugCapture &Capture() {
  static DebugCapture *capture = new DebugCapture;  // outlives every static destructor
  return *capture;
}

void ClearCapture() {
  DebugCapture &capture = Capture();
  std::lock_guard<std::mutex> guard(capture.lock);
  capture.text.clear();
}

const bool registered = RegisterReset(&ClearCapture);

bool EchoRequested() {
  const char *echo = std::getenv("WINSIM_DEBUG_ECHO");
  return echo != nullptr && echo[0] != '\0';
}

}  // namespace
}  // namespace winsim

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  winsim::DebugCapture &capture = winsim::Capture();
  std::lock_guard<std::mutex> guard(capture.lock);
  capture.text += text;
  if (winsim::EchoRequested()) std::fputs(text, stderr);
}

extern "C" int winsim_debug_output(char *buffer, unsigned capacity) {
  winsim::DebugCapture &capture = winsim::Capture();
  std::lock_guard<std::mutex> guard(capture.lock);
  if (buffer != nullptr && capacity > 0) {
    const size_t copied = capture.text.size() < capacity - 1 ? capture.text.size() : capacity - 1;
    std::memcpy(buffer, capture.text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(capture.text.size());
}
