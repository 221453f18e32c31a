#include "control/debug_capture.h"

#include <string>

#include "platform/win32.h"
#include "text_record.h"
#include "winsim/control.h"
#include "winsim/core/last_error_kept.h"

namespace torva::wine {
namespace {

winsim::TextRecord &Capture() {
  static auto *capture = new winsim::TextRecord("WINSIM_DEBUG_ECHO");  // outlives every static destructor
  return *capture;
}

// The arguments of the debug-print exception: the text's length with its
// NUL, then its address.
LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS *exception) {
  const EXCEPTION_RECORD *record = exception->ExceptionRecord;
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto length = static_cast<size_t>(record->ExceptionInformation[0]);
  const auto *text = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
  if (text != nullptr && length > 0) Capture().Append(std::string(text, length - 1));
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void InstallDebugCapture() {
  // First in the chain, before any handler a library of the process adds.
  static const PVOID handler = AddVectoredExceptionHandler(1, &CatchDebugPrint);
  (void)handler;
}

void ClearDebugCapture() { Capture().Clear(); }

}  // namespace torva::wine

extern "C" int winsim_debug_output(char *buffer, unsigned capacity) {
  const winsim::core::LastErrorKept kept;
  torva::wine::InstallDebugCapture();
  return torva::wine::Capture().CopyOut(buffer, capacity);
}
