#include "attach_events.h"

#include <atomic>
#include <chrono>
#include <string>

namespace torva::host {
namespace {

std::atomic<AttachEvents *> current{nullptr};

}  // namespace

AttachEvents::AttachEvents(Console &console) : console_(console) { current = this; }

AttachEvents::~AttachEvents() { current = nullptr; }

TorvaAttachCallback AttachEvents::Callback() { return &AttachEvents::OnAttachChange; }

int TORVA_CALL AttachEvents::OnAttachChange(int state, int arg) {
  AttachEvents *events = current;
  if (events != nullptr) events->Record(state, arg);
  return 0;
}

void AttachEvents::Record(int state, int arg) {
  const char *meaning = state == TORVA_DEVICE_LOST   ? "keyboard lost"
                        : state == TORVA_DEVICE_BACK ? "keyboard back"
                                                     : "unknown state";
  console_.Out(console_.Timestamp() + " callback: state " + std::to_string(state) + " (" + meaning + "), arg " +
               std::to_string(arg));
  std::lock_guard<std::mutex> guard(lock_);
  if (state == TORVA_DEVICE_LOST) ++lost_;
  if (state == TORVA_DEVICE_BACK) ++back_;
  changed_.notify_all();
}

int AttachEvents::Count(int state) {
  std::lock_guard<std::mutex> guard(lock_);
  return state == TORVA_DEVICE_LOST ? lost_ : back_;
}

bool AttachEvents::WaitForMore(int state, int seen, unsigned timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return (state == TORVA_DEVICE_LOST ? lost_ : back_) > seen; });
}

}  // namespace torva::host
