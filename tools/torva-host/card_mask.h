// Card data is never shown in the clear, neither read back from the
// connector nor as typed by the simulator's card reader. What is shown is
// its length and its structure: the track sentinels ('%', ';', '?') and
// field separators ('^', '='); every other character becomes '*'.
#pragma once

#include <cstddef>
#include <string>

namespace torva::host {

// Whether a Read's entry is the keyboard's own answer, which begins with one
// of its status bytes (acknowledge 06 or 60, end 15 or E0, or 17), rather
// than captured card data. Anything else is treated as card data.
bool IsKeyboardAnswer(const unsigned char *bytes, size_t count);

std::string MaskedCardData(const unsigned char *bytes, size_t count);
std::string MaskedCardData(const std::string &text);

}  // namespace torva::host
