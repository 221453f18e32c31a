#include "numbers.h"

#include <cctype>

#include "usage_error.h"

namespace torva::host {
namespace {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

bool AllOf(const std::string &text, size_t from, int (*test)(int)) {
  if (from >= text.size()) return false;
  for (size_t i = from; i < text.size(); ++i) {
    if (!test(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

long long ParseInteger(const std::string &text, const std::string &what, long long min, long long max) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t digitsFrom = negative ? 1 : 0;
  if (!AllOf(text, digitsFrom, isdigit)) throw UsageError(what + ": \"" + text + "\" is not a number");
  // Digits beyond any range of interest saturate, so that a very long number
  // reads as out of range rather than wrapping.
  constexpr long long kSaturated = 1LL << 40;
  long long magnitude = 0;
  for (size_t i = digitsFrom; i < text.size() && magnitude < kSaturated; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value < min || value > max) {
    throw UsageError(what + ": " + text + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) +
                     ")");
  }
  return value;
}

uint32_t ParseMilliseconds(const std::string &text, const std::string &what, bool infiniteAllowed) {
  if (infiniteAllowed && text == "infinite") return kInfinite;
  return static_cast<uint32_t>(ParseInteger(text, what, 0, kInfinite));
}

unsigned ParseHexId(const std::string &text, const std::string &what) {
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t digitsFrom = prefixed ? 2 : 0;
  if (!AllOf(text, digitsFrom, isxdigit) || text.size() - digitsFrom > 4) {
    throw UsageError(what + ": \"" + text + "\" is not a hexadecimal ID (0 to FFFF)");
  }
  return static_cast<unsigned>(std::stoul(text.substr(digitsFrom), nullptr, 16));
}

std::string MillisecondsText(uint32_t milliseconds) {
  return milliseconds == kInfinite ? "infinite" : std::to_string(milliseconds) + " ms";
}

}  // namespace torva::host
