#include "card_mask.h"

#include <cstring>

namespace torva::host {
namespace {

bool IsStructure(unsigned char c) { return c != 0 && std::strchr("%;?^=", c) != nullptr; }

}  // namespace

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

std::string MaskedCardData(const unsigned char *bytes, size_t count) {
  std::string masked;
  for (size_t i = 0; i < count; ++i) masked += IsStructure(bytes[i]) ? static_cast<char>(bytes[i]) : '*';
  return masked;
}

std::string MaskedCardData(const std::string &text) {
  return MaskedCardData(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

}  // namespace torva::host
