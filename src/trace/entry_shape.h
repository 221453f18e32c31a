// How an entry taken from the queue appears in the trace and in torva-host.
// An entry that begins with one of the keyboard's status bytes (06, 15, 17,
// 60, E0) is a command's answer and may be shown in hex. Any other entry is
// card data and is shown only as its shape: the sentinels and field
// separators (% ; ? ^ =) in their places, every other byte as '*', so that
// its length and structure show and none of its content does. Header-only,
// so that the diagnostic host masks with the very same rule.
#pragma once

#include <cstddef>
#include <cstring>

namespace torva::trace {

inline bool IsKeyboardAnswer(const unsigned char *bytes, size_t count) {
  if (count == 0) return false;
  switch (bytes[0]) {
    case 0x06:
    case 0x15:
    case 0x17:
    case 0x60:
    case 0xE0:
      return true;
    default:
      return false;
  }
}

inline char ShapeOf(unsigned char byte) {
  const bool structure = byte != 0 && std::strchr("%;?^=", byte) != nullptr;
  return structure ? static_cast<char>(byte) : '*';
}

// Writes the shape of `count` bytes into `shape` (room for count + 1) and
// ends it with a NUL.
inline void CardShape(const unsigned char *bytes, size_t count, char *shape) {
  for (size_t i = 0; i < count; ++i) shape[i] = ShapeOf(bytes[i]);
  shape[count] = 0;
}

}  // namespace torva::trace
