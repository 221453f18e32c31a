#include "device_name.h"

#include <cctype>
#include <vector>

namespace torva::host {
namespace {

constexpr size_t kMaximumLength = 256;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == '.'; }

// The hex field's value modulo 2 to the 32, or nothing for another character.
std::optional<uint32_t> HexField(const std::string &field) {
  uint32_t value = 0;
  for (const char c : field) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const uint32_t digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10;
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

std::optional<DeviceIds> ParseDeviceName(const std::string &name) {
  if (name.size() > kMaximumLength) return std::nullopt;
  std::string cleaned;
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    cleaned += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The keyword, the vendor field and the product field, each ended by a
  // separator but the last, which may end the name.
  std::vector<std::string> fields(1);
  size_t position = 0;
  for (; position < cleaned.size() && fields.size() <= 3; ++position) {
    if (IsSeparator(cleaned[position])) {
      fields.emplace_back();
    } else {
      fields.back() += cleaned[position];
    }
  }
  if (fields.size() > 3) fields.pop_back();  // the tail after the product field
  if (fields.size() != 3 || fields[0] != "TORVA") return std::nullopt;
  const std::optional<uint32_t> vendor = HexField(fields[1]);
  const std::optional<uint32_t> product = HexField(fields[2]);
  if (!vendor || !product) return std::nullopt;
  return DeviceIds{*vendor, *product};
}

bool IdsMatch(const DeviceIds &ids, unsigned vendor, unsigned product) {
  return ids.vendor != 0 && ids.product != 0 && ids.vendor == vendor && ids.product == product;
}

}  // namespace torva::host
