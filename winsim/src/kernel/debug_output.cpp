// OutputDebugStringA: the text goes to a process-wide capture that the
// control API reads (and winsim_reset empties), and to stderr when
// WINSIM_DEBUG_ECHO is set to a non-empty value.
#include "machine.h"
#include "text_record.h"
#include "winsim/control.h"
#include "winsim/windows.h"

namespace winsim {
namespace {

TextRecord &Capture() {
  static auto *capture = new TextRecord("WINSIM_DEBUG_ECHO");  // outlives every static destructor
  return *capture;
}

void ClearCapture() { Capture().Clear(); }

const bool registered = RegisterReset(&ClearCapture);

}  // namespace
}  // namespace winsim

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  winsim::Capture().Append(text);
}

extern "C" int winsim_debug_output(char *buffer, unsigned capacity) {
  return winsim::Capture().CopyOut(buffer, capacity);
}
