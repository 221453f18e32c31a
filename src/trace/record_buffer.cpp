#include "trace/record_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace torva::trace {

bool RecordBuffer::Reset() {
  std::lock_guard<Mutex> held(lock_);
  if (!ring_) ring_.reset(new (std::nothrow) char[kCapacity]);
  head_ = 0;
  used_ = 0;
  lost_ = 0;
  return ring_ != nullptr;
}

void RecordBuffer::Push(const char *line, size_t length) {
  std::lock_guard<Mutex> held(lock_);
  if (!ring_ || length > kCapacity - used_) {
    ++lost_;
    return;
  }
  const size_t tail = (head_ + used_) % kCapacity;
  const size_t first = std::min(length, kCapacity - tail);
  std::memcpy(ring_.get() + tail, line, first);
  std::memcpy(ring_.get(), line + first, length - first);
  used_ += length;
}

size_t RecordBuffer::Take(char *out, uint64_t *lost) {
  std::lock_guard<Mutex> held(lock_);
  *lost = lost_;
  lost_ = 0;
  if (!ring_) return 0;
  const size_t count = used_;
  const size_t first = std::min(count, kCapacity - head_);
  std::memcpy(out, ring_.get() + head_, first);
  std::memcpy(out + first, ring_.get(), count - first);
  head_ = (head_ + count) % kCapacity;
  used_ = 0;
  return count;
}

}  // namespace torva::trace
