#include "card_mask.h"

#include "trace/entry_shape.h"

namespace torva::host {

bool IsKeyboardAnswer(const unsigned char *bytes, size_t count) { return trace::IsKeyboardAnswer(bytes, count); }

std::string MaskedCardData(const unsigned char *bytes, size_t count) {
  std::string masked;
  for (size_t i = 0; i < count; ++i) masked += trace::ShapeOf(bytes[i]);
  return masked;
}

std::string MaskedCardData(const std::string &text) {
  return MaskedCardData(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

}  // namespace torva::host
