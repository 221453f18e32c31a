// Numbers as the user types them. Each parser throws a UsageError naming
// `what` (an option or an argument) when the text is no number of the kind
// asked for, or one outside the range.
#pragma once

#include <cstdint>
#include <string>

namespace torva::host {

// A decimal number from `min` to `max`, optionally with a leading '-'.
long long ParseInteger(const std::string &text, const std::string &what, long long min, long long max);

// A millisecond count: a decimal number from 0 to 0xFFFFFFFF, or "infinite"
// for 0xFFFFFFFF when `infiniteAllowed`.
uint32_t ParseMilliseconds(const std::string &text, const std::string &what, bool infiniteAllowed);

// A 16-bit USB ID in hexadecimal (1 to 4 digits, an optional 0x in front).
unsigned ParseHexId(const std::string &text, const std::string &what);

// "infinite" for 0xFFFFFFFF, else "N ms".
std::string MillisecondsText(uint32_t milliseconds);

}  // namespace torva::host
