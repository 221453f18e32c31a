#include "host_session.h"

#include <algorithm>

#include "attach_events.h"
#include "call_text.h"
#include "card_mask.h"
#include "hex.h"
#include "numbers.h"
#include "platform/win32.h"

namespace torva::host {
namespace {

// One call's outcome.
struct Measured {
  int result;
  uint32_t lastError;
  long long milliseconds;
};

// Runs `call` with the thread's last error cleared first, so that a value
// left by an earlier platform call is never reported as this call's.
template <class Call>
Measured Measure(Call call) {
  SetLastError(0);
  const Stopwatch stopwatch;
  const int result = call();
  const uint32_t lastError = GetLastError();
  return {result, lastError, stopwatch.Milliseconds()};
}

void Report(Console &console, const std::string &call, const Measured &outcome, const std::string &meaning) {
  console.Out(CallLine(call, outcome.result, meaning, outcome.lastError, outcome.milliseconds));
}

std::string WriteMeaning(const Measured &outcome, int length) {
  if (outcome.result == length) return outcome.lastError == 0 ? "sent" : "refused by the keyboard";
  if (outcome.result == 0) return "nothing sent";
  if (outcome.result == TORVA_NOT_OPEN) return "not open";
  return "unexpected";
}

std::string ReadMeaning(int result) {
  if (result > 0) return "bytes";
  switch (result) {
    case 0:
      return "nothing came";
    case TORVA_NOT_OPEN:
      return "failed";
    case TORVA_HOOK_SETUP_FAILED:
      return "hook not installed";
    case TORVA_HOOK_REMOVE_FAILED:
      return "hook not removed";
    case TORVA_INTERRUPTED:
      return "interrupted";
    default:
      return "unknown code";
  }
}

std::string InterruptMeaning(int code, int result) {
  if (code == TORVA_INTERRUPT_READ) return result ? "signalled" : "not signalled";
  if (code == TORVA_INTERRUPT_NONE) return result ? "interrupt event present" : "no interrupt event";
  return result ? "accepted" : "refused";
}

}  // namespace

bool HostSession::Open(const std::string &name) {
  closeOwed_ = true;
  const Measured outcome = Measure([&] { return exports_.Open(name.c_str()); });
  Report(console_, "Open(\"" + name + "\")", outcome, outcome.result ? "opened" : "failed");
  return outcome.result != 0;
}

bool HostSession::Close() {
  const Measured outcome = Measure([&] { return exports_.Close(); });
  closeOwed_ = false;
  Report(console_, "Close()", outcome, outcome.result ? "closed" : "no session was open");
  return outcome.result != 0;
}

bool HostSession::Release() {
  const bool wholeSession = InterruptEventPresent();
  const Measured outcome = Measure([&] { return exports_.Close(); });
  closeOwed_ = false;
  const char *meaning = outcome.result ? "closed" : wholeSession ? "failed" : "released; no session was fully open";
  Report(console_, "Close()", outcome, meaning);
  return outcome.result != 0 || !wholeSession;
}

bool HostSession::Write(const std::vector<unsigned char> &bytes) {
  const int length = static_cast<int>(bytes.size());
  const Measured outcome = Measure([&] { return exports_.Write(bytes.data(), length, 0); });
  Report(console_, "Write(" + std::to_string(length) + " bytes)", outcome, WriteMeaning(outcome, length));
  for (const std::string &line : HexDumpLines(bytes.data(), bytes.size())) console_.Out("  " + line);
  return outcome.result == length && outcome.lastError == 0;
}

bool HostSession::Read(uint32_t timeoutMs, int capacity, int *result) {
  // At least one byte, so that a capacity of 0 still passes a real buffer
  // and shows the connector's answer to the capacity alone.
  std::vector<unsigned char> buffer(static_cast<size_t>(std::max(capacity, 1)));
  const std::string call = "Read(" + MillisecondsText(timeoutMs) + ", " + std::to_string(capacity) + ")";
  if (console_.StdoutIsTerminal()) console_.Out(call + " waiting...");
  const Measured outcome = Measure([&] { return exports_.Read(buffer.data(), capacity, timeoutMs); });
  Report(console_, call, outcome, ReadMeaning(outcome.result));
  if (outcome.result > 0) ShowEntry(buffer.data(), std::min(outcome.result, capacity));
  if (result != nullptr) *result = outcome.result;
  return outcome.result >= 0 || outcome.result == TORVA_INTERRUPTED;
}

void HostSession::ShowEntry(const unsigned char *bytes, int count) {
  const size_t size = static_cast<size_t>(count);
  if (IsKeyboardAnswer(bytes, size)) {
    for (const std::string &line : HexDumpLines(bytes, size)) console_.Out("  " + line);
  } else {
    console_.Out("  card data, " + std::to_string(count) + " bytes, masked: " + MaskedCardData(bytes, size));
  }
}

bool HostSession::Interrupt(int code) {
  const Measured outcome = Measure([&] { return exports_.Interrupt(code); });
  Report(console_, "Interrupt(" + std::to_string(code) + ")", outcome, InterruptMeaning(code, outcome.result));
  return outcome.result != 0;
}

bool HostSession::InterruptEventPresent() { return exports_.Interrupt(TORVA_INTERRUPT_NONE) != 0; }

bool HostSession::Register(bool withCallback) {
  const TorvaAttachCallback callback = withCallback ? AttachEvents::Callback() : nullptr;
  const Measured outcome = Measure([&] { return static_cast<int>(exports_.Register(callback)); });
  Report(console_, withCallback ? "Register(callback)" : "Register(NULL)", outcome,
         outcome.result ? "registered" : "failed");
  return outcome.result != 0;
}

// The four keyboard-mode calls: their result is the hook library's, and a
// nonzero last error says that the connector did not hand the call on.
template <class Call>
bool HostSession::PassThrough(const std::string &call, Call function) {
  const Measured outcome = Measure(function);
  Report(console_, call, outcome, outcome.lastError == 0 ? "the hook library's result" : "not handed on");
  return outcome.lastError == 0;
}

bool HostSession::FormatType(int format) {
  return PassThrough("KBFormatType(" + std::to_string(format) + ")", [&] { return exports_.KBFormatType(format); });
}

bool HostSession::AttachDevice(int device) {
  return PassThrough("KBAttachDevice(" + std::to_string(device) + ")", [&] { return exports_.KBAttachDevice(device); });
}

bool HostSession::ResetCapsLock() {
  return PassThrough("ResetCapsLockFlag()", [&] { return exports_.ResetCapsLockFlag(); });
}

bool HostSession::SetEncryptType(int type) {
  return PassThrough("EncryptType(" + std::to_string(type) + ")", [&] { return exports_.EncryptType(type); });
}

}  // namespace torva::host
