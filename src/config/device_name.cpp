#include "config/device_name.h"

#include <cstddef>
#include <cstring>

namespace torva {
namespace {

constexpr char kKeyword[] = "TORVA";
constexpr std::size_t kKeywordLength = sizeof(kKeyword) - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == '.'; }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// ASCII only: bytes from 0x80 up belong to no character set we know of.
char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The end of the token that starts at `begin`: the next separator or the
// terminating NUL.
const char *TokenEnd(const char *begin) {
  while (*begin != '\0' && !IsSeparator(*begin)) ++begin;
  return begin;
}

// True for a run of hexadecimal digits, the empty run included.
bool IsHexNumber(const char *begin, const char *end) {
  for (const char *c = begin; c != end; ++c) {
    if (!IsHexDigit(*c)) return false;
  }
  return true;
}

// The value of a run of upper-case hexadecimal digits modulo 2^32: digits
// further left than the eighth from the right carry no weight.
uint32_t HexValue(const char *begin, const char *end) {
  uint32_t value = 0;
  for (const char *c = begin; c != end; ++c) {
    const uint32_t digit = (*c <= '9') ? static_cast<uint32_t>(*c - '0') : static_cast<uint32_t>(*c - 'A' + 10);
    value = (value << 4) + digit;  // unsigned, so it wraps at 32 bits
  }
  return value;
}

// Copies `name` without blanks and with ASCII letters upper-cased. The copy
// is never longer than the name, which the caller has checked.
void CleanName(const char *name, char *cleaned) {
  for (; *name != '\0'; ++name) {
    if (!IsBlank(*name)) *cleaned++ = ToUpperAscii(*name);
  }
  *cleaned = '\0';
}

}  // namespace

int ParseDeviceName(const char *name, int32_t *vendorId, int32_t *productId) {
  if (name == nullptr || vendorId == nullptr || productId == nullptr) return 0;

  // The limit holds for the name as given, before any blank is dropped.
  std::size_t length = 0;
  while (length <= kMaxDeviceNameLength && name[length] != '\0') ++length;
  if (length > kMaxDeviceNameLength) return 0;

  char cleaned[kMaxDeviceNameLength + 1];
  CleanName(name, cleaned);

  // Keyword, which a separator must follow.
  const char *keywordEnd = TokenEnd(cleaned);
  if (*keywordEnd == '\0') return 0;
  if (static_cast<std::size_t>(keywordEnd - cleaned) != kKeywordLength ||
      std::memcmp(cleaned, kKeyword, kKeywordLength) != 0) {
    return 0;
  }

  // Vendor field, which a separator must follow even when the product field
  // is empty.
  const char *vendorBegin = keywordEnd + 1;
  const char *vendorEnd = TokenEnd(vendorBegin);
  if (*vendorEnd == '\0' || !IsHexNumber(vendorBegin, vendorEnd)) return 0;

  // Product field, up to the next separator or the end; any tail is ignored.
  const char *productBegin = vendorEnd + 1;
  const char *productEnd = TokenEnd(productBegin);
  if (!IsHexNumber(productBegin, productEnd)) return 0;

  *vendorId = static_cast<int32_t>(HexValue(vendorBegin, vendorEnd));
  *productId = static_cast<int32_t>(HexValue(productBegin, productEnd));
  return 1;
}

}  // namespace torva
