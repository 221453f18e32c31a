// The device-name parser against a model of its grammar written here from
// the grammar alone: split the cleaned name at every separator and look at
// the first three fields. Both must accept and reject the same names and
// give the same IDs; a rejection leaves the caller's variables alone. The
// name lies in a heap block of exactly its length and NUL, so that a read
// beyond the terminator is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/device_name.h"

namespace {

struct Parsed {
  bool accepted = false;
  uint32_t vendorId = 0;
  uint32_t productId = 0;
};

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == '.'; }

bool IsHexField(const std::string &field) {
  for (char c : field) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'A' && c <= 'F';
    if (!digit && !letter) return false;
  }
  return true;
}

// Each digit times 16 to the power of its place from the right, the power
// formed by shifting 1 left four bits at a time in 32 bits, so places of 8
// and more weigh nothing.
uint32_t FieldValue(const std::string &field) {
  uint32_t value = 0;
  const size_t n = field.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t weight = 1;
    for (size_t shift = 0; shift < n - 1 - i; ++shift) weight <<= 4;
    const char c = field[i];
    const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - 0x30) : static_cast<uint32_t>(c - 0x37);
    value += digit * weight;
  }
  return value;
}

Parsed ModelParse(const std::string &name) {
  if (name.size() > 256) return {};
  std::string cleaned;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    cleaned.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  }
  std::vector<std::string> fields(1);
  for (char c : cleaned) {
    if (IsSeparator(c)) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  // Keyword, vendor and product, each of the first two followed by a
  // separator; whatever follows a third separator is the ignored tail.
  if (fields.size() < 3 || fields[0] != "TORVA" || !IsHexField(fields[1]) || !IsHexField(fields[2])) return {};
  return {true, FieldValue(fields[1]), FieldValue(fields[2])};
}

[[noreturn]] void Fail(const std::string &name, const char *what) {
  std::fprintf(stderr, "device name of %zu characters: %s\n", name.size(), what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The parser sees the name up to its first NUL.
  const std::string name(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
  const std::unique_ptr<char[]> exact(new char[name.size() + 1]);
  std::memcpy(exact.get(), name.c_str(), name.size() + 1);

  constexpr int32_t kUntouched = 0x7A5A7A5A;
  int32_t vendorId = kUntouched;
  int32_t productId = kUntouched;
  const int result = torva::ParseDeviceName(exact.get(), &vendorId, &productId);
  const Parsed expected = ModelParse(name);

  if (result != 0 && result != 1) Fail(name, "result neither 0 nor 1");
  if ((result == 1) != expected.accepted) {
    Fail(name, expected.accepted ? "rejected, the grammar accepts it" : "accepted, the grammar rejects it");
  }
  if (result == 1) {
    if (static_cast<uint32_t>(vendorId) != expected.vendorId) Fail(name, "vendor ID differs");
    if (static_cast<uint32_t>(productId) != expected.productId) Fail(name, "product ID differs");
  } else if (vendorId != kUntouched || productId != kUntouched) {
    Fail(name, "a rejected name wrote an ID");
  }
  if (std::memcmp(exact.get(), name.c_str(), name.size() + 1) != 0) Fail(name, "the name was modified");
  return 0;
}
