// One trace record: a JSON object on one line, built in a buffer of its own
// (on the caller's stack) so that making it allocates nothing. Every record
// begins with its time ("t", microseconds since the trace started), the
// thread that made it ("th") and what it records ("ev"). A record that would
// not fit is cut at the last field that fits and marked "cut":1, so the line
// stays valid JSON.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva::trace {

class TraceLine {
 public:
  static constexpr size_t kCapacity = 4608;  // a 2048-byte answer in hex, with room to spare

  TraceLine(const char *event, int64_t timeUs, uint32_t thread);
  TraceLine(const TraceLine &) = delete;
  TraceLine &operator=(const TraceLine &) = delete;

  TraceLine &Int(const char *key, int64_t value);
  TraceLine &Text(const char *key, const char *text);
  TraceLine &Hex(const char *key, const unsigned char *bytes, size_t count);

  // The finished line, with its closing brace and line feed.
  const char *Finish(size_t *length);

 private:
  bool Key(const char *key, size_t roomAfter);
  void Put(const char *text);
  void Put(char c);

  char text_[kCapacity];
  size_t length_ = 0;
  bool cut_ = false;
};

}  // namespace torva::trace
