#include "trace/trace_points.h"

#include <algorithm>

#include "platform/host_callback.h"
#include "trace/entry_shape.h"

namespace torva::trace {
namespace {

constexpr int kLargestEntry = 2048;

// Keeps the last error of the thread across the trace's own work.
class SavedError {
 public:
  SavedError() : error_(GetLastError()) {}
  ~SavedError() { SetLastError(error_); }
  SavedError(const SavedError &) = delete;
  SavedError &operator=(const SavedError &) = delete;

 private:
  DWORD error_;
};

const char *DeviceEventName(WPARAM event) {
  switch (event) {
    case DBT_DEVICEARRIVAL:
      return "arrival";
    case DBT_DEVICEREMOVECOMPLETE:
      return "removal";
    case 0x0007:  // DBT_DEVNODES_CHANGED
      return "devnodes-changed";
    default:
      return "device-event";
  }
}

const char *PowerEventName(WPARAM event) {
  switch (event) {
    case PBT_APMSUSPEND:
      return "suspend";
    case PBT_APMRESUMEAUTOMATIC:
      return "resume";
    case PBT_APMRESUMESUSPEND:
      return "resume-suspend";
    default:
      return "power-event";
  }
}

const char *Action(int32_t before, int32_t after) {
  if (before == 0) return after != 0 ? "reopened" : "none";
  return after != 0 ? "kept" : "closed";
}

}  // namespace

void AddEntry(TraceLine &line, const void *buffer, int result) {
  if (result <= 0 || buffer == nullptr) return;
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  const size_t count = static_cast<size_t>(std::min(result, kLargestEntry));
  if (IsKeyboardAnswer(bytes, count)) {
    line.Hex("answer", bytes, count);
    return;
  }
  char shape[kLargestEntry + 1];
  CardShape(bytes, count, shape);
  line.Text("card", shape);
}

void AddData(TraceLine &line, const void *data, int length) {
  if (data == nullptr || length <= 0) return;
  line.Hex("data", static_cast<const unsigned char *>(data), static_cast<size_t>(std::min(length, kLargestEntry)));
}

void FeatureReport(const char *direction, const BYTE *report, USHORT length, bool done) {
  if (!On()) return;
  const SavedError saved;
  TraceLine line("report", NowUs(), ThreadId());
  line.Text("dir", direction).Int("ok", done ? 1 : 0).Hex("hex", report, length);
  Emit(line);
}

SearchTrace::SearchTrace(int32_t vendorId, int32_t productId)
    : on_(On()), startUs_(on_ ? NowUs() : 0), vendorId_(vendorId), productId_(productId) {}

void SearchTrace::Found(USHORT reportLength, const char *path, DWORD settleDelayMs) {
  found_ = true;
  reportLength_ = reportLength;
  path_ = path;
  settleDelayMs_ = settleDelayMs;
}

SearchTrace::~SearchTrace() {
  if (!on_) return;
  const SavedError saved;
  TraceLine line("search", startUs_, ThreadId());
  line.Int("vendor", vendorId_).Int("product", productId_).Int("found", found_ ? 1 : 0);
  if (found_) line.Int("reportLength", reportLength_).Text("path", path_).Int("delay", settleDelayMs_);
  line.Int("dur", NowUs() - startUs_);
  Emit(line);
}

void DeviceEventHeard(WPARAM event, LPARAM data) {
  if (!On()) return;
  const SavedError saved;
  TraceLine line("heard", NowUs(), ThreadId());
  line.Text("event", DeviceEventName(event)).Int("code", static_cast<int64_t>(event));
  // Only the arrival and removal broadcasts are known to carry a record;
  // other events' lParam is not looked at.
  const bool carriesRecord = event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE;
  const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
  if (carriesRecord && header != nullptr) line.Int("deviceType", header->dbch_devicetype);
  Emit(line);
}

void PowerEventHeard(WPARAM event) {
  if (!On()) return;
  const SavedError saved;
  TraceLine line("heard", NowUs(), ThreadId());
  line.Text("event", PowerEventName(event)).Int("code", static_cast<int64_t>(event));
  Emit(line);
}

SupervisorTrace::SupervisorTrace(const char *event, const std::atomic<int32_t> &opened)
    : on_(On()), startUs_(on_ ? NowUs() : 0), event_(event), opened_(opened), openedBefore_(opened.load()) {}

SupervisorTrace::~SupervisorTrace() {
  if (!on_ || !On()) return;
  const SavedError saved;
  TraceLine line("supervisor", startUs_, ThreadId());
  line.Text("on", event_).Text("action", Action(openedBefore_, opened_.load())).Int("dur", NowUs() - startUs_);
  Emit(line);
}

int TracedHostCallback(TorvaAttachCallback callback, int state, int arg) {
  const bool on = On();
  const int64_t startUs = on ? NowUs() : 0;
  const int returned = CallHostCallback(callback, state, arg);
  if (on && On()) {
    const SavedError saved;
    TraceLine line("callback", startUs, ThreadId());
    line.Int("state", state).Int("returned", returned).Int("dur", NowUs() - startUs);
    Emit(line);
  }
  return returned;
}

}  // namespace torva::trace
