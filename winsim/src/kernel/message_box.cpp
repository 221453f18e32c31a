// MessageBoxA: there is no one to click, so the box answers IDOK at once. Each
// box is kept as a line "caption: text\n" in a process-wide record that the
// control API reads and winsim_reset empties; with WINSIM_MESSAGE_BOX_ECHO set
// to a non-empty value the line also goes to stderr, for a technician
// watching a host run. Without it stderr stays quiet: a test that makes a box
// on purpose reads it from the record.
#include <string>

#include "faults.h"
#include "machine.h"
#include "text_record.h"
#include "winsim/control.h"
#include "winsim/windows.h"

namespace winsim {
namespace {

TextRecord &Record() {
  static auto *record = new TextRecord("WINSIM_MESSAGE_BOX_ECHO");  // outlives every static destructor
  return *record;
}

void ClearRecord() { Record().Clear(); }

const bool registered = RegisterReset(&ClearRecord);

}  // namespace
}  // namespace winsim

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  if (winsim::ShouldFail("MessageBoxA")) {  // no box could be made
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Windows titles a box without caption "Error".
  std::string line = caption != nullptr ? caption : "Error";
  line += ": ";
  line += text != nullptr ? text : "";
  line += '\n';
  winsim::Record().Append(line);
  return IDOK;
}

extern "C" int winsim_message_boxes(char *buffer, unsigned capacity) {
  return winsim::Record().CopyOut(buffer, capacity);
}
