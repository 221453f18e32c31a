#include "background_read.h"

#include <utility>

namespace torva::host {

void BackgroundRead::Start(std::function<bool()> read) {
  Wait();
  running_ = true;
  thread_ = std::thread([this, read = std::move(read)] {
    if (!read()) failed_ = true;
    running_ = false;
  });
}

bool BackgroundRead::Wait() {
  if (!thread_.joinable()) return false;
  thread_.join();
  return true;
}

}  // namespace torva::host
