#include "trace/trace_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace torva::trace {
namespace {

// What Finish needs at the end: ,"cut":1}\n
constexpr size_t kClosingRoom = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

TraceLine::TraceLine(const char *event, int64_t timeUs, uint32_t thread) {
  char head[96];
  std::snprintf(head, sizeof head, "{\"t\":%" PRId64 ",\"th\":%" PRIu32 ",\"ev\":\"", timeUs, thread);
  Put(head);
  Put(event);
  Put('"');
}

void TraceLine::Put(char c) {
  if (length_ + 1 < kCapacity) text_[length_++] = c;
}

void TraceLine::Put(const char *text) {
  while (*text != 0) Put(*text++);
}

bool TraceLine::Key(const char *key, size_t roomAfter) {
  if (cut_) return false;
  if (length_ + std::strlen(key) + 4 + roomAfter + kClosingRoom >= kCapacity) {
    cut_ = true;
    return false;
  }
  Put(",\"");
  Put(key);
  Put("\":");
  return true;
}

TraceLine &TraceLine::Int(const char *key, int64_t value) {
  if (!Key(key, 24)) return *this;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%" PRId64, value);
  Put(digits);
  return *this;
}

TraceLine &TraceLine::Text(const char *key, const char *text) {
  const size_t raw = text != nullptr ? std::strlen(text) : 0;
  if (!Key(key, raw * 6 + 2)) return *this;  // every byte escaped at worst
  Put('"');
  for (size_t i = 0; i < raw; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      Put('\\');
      Put(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      // Control bytes and bytes outside ASCII as \u00XX, so that the line is
      // valid JSON whatever code page the text came in.
      Put("\\u00");
      Put(kHexDigits[c >> 4]);
      Put(kHexDigits[c & 0xF]);
    } else {
      Put(static_cast<char>(c));
    }
  }
  Put('"');
  return *this;
}

TraceLine &TraceLine::Hex(const char *key, const unsigned char *bytes, size_t count) {
  if (!Key(key, count * 2 + 2)) return *this;
  Put('"');
  for (size_t i = 0; i < count; ++i) {
    Put(kHexDigits[bytes[i] >> 4]);
    Put(kHexDigits[bytes[i] & 0xF]);
  }
  Put('"');
  return *this;
}

const char *TraceLine::Finish(size_t *length) {
  if (cut_) Put(",\"cut\":1");
  Put("}\n");
  *length = length_;
  return text_;
}

}  // namespace torva::trace
