// Bytes written as hexadecimal: what the user types for a command, and the
// hexdump lines in which answers are shown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace torva::host {

// Pairs of hexadecimal digits ("0253 54 03"); blanks between them are
// ignored. Throws a UsageError naming `what` for any other character, an odd
// number of digits, or no digits at all.
std::vector<unsigned char> ParseHexBytes(const std::string &text, const std::string &what);

// "02 53 03".
std::string HexBytes(const std::vector<unsigned char> &bytes);

// Sixteen bytes a line, offset first, then the bytes in hex and as ASCII
// (a '.' for every byte that is no printable character):
//   "0000  06 52 45 41 44 59                                 .READY"
std::vector<std::string> HexDumpLines(const unsigned char *bytes, size_t count);

}  // namespace torva::host
