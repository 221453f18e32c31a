// The bounded buffer between the threads that make trace records and the
// trace's writer thread: a ring of bytes holding whole lines. A line that
// does not fit is dropped whole and counted, so a host's call never waits
// for the writer, let alone for the disk. Its memory is taken once, when the
// trace is first switched on, and kept until the library is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/locks.h"

namespace torva::trace {

class RecordBuffer {
 public:
  static constexpr size_t kCapacity = size_t{256} * 1024;

  // Takes the ring's memory if it has none yet, and empties it. False when
  // the memory cannot be had.
  bool Reset();

  // Appends one whole line, or counts it as lost.
  void Push(const char *line, size_t length);

  // Moves what the ring holds into `out` (room for kCapacity bytes) and
  // gives its length; `lost` receives the lines lost since the last take.
  size_t Take(char *out, uint64_t *lost);

 private:
  Mutex lock_;
  std::unique_ptr<char[]> ring_;
  size_t head_ = 0;  // where the oldest byte is
  size_t used_ = 0;
  uint64_t lost_ = 0;
};

}  // namespace torva::trace
