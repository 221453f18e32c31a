#include "trace/entry_shape.h"

#include <cstring>

namespace torva::trace {

bool IsKeyboardAnswer(const unsigned char *bytes, size_t count) {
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

void CardShape(const unsigned char *bytes, size_t count, char *shape) {
  for (size_t i = 0; i < count; ++i) {
    const bool structure = bytes[i] != 0 && std::strchr("%;?^=", bytes[i]) != nullptr;
    shape[i] = structure ? static_cast<char>(bytes[i]) : '*';
  }
  shape[count] = 0;
}

}  // namespace torva::trace
