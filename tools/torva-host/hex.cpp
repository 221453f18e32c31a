#include "hex.h"

#include <cctype>
#include <cstdio>

#include "usage_error.h"

namespace torva::host {
namespace {

constexpr size_t kBytesPerLine = 16;

int DigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string ByteText(unsigned char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

}  // namespace

std::vector<unsigned char> ParseHexBytes(const std::string &text, const std::string &what) {
  std::string digits;
  for (const char c : text) {
    if (c != ' ' && c != '\t') digits += c;
  }
  if (digits.empty()) throw UsageError(what + ": no hex bytes given");
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const std::string pair = digits.substr(i, 2);
    if (pair.size() < 2) {
      if (DigitValue(pair[0]) < 0) throw UsageError(what + ": \"" + pair + "\" is not a hex byte");
      throw UsageError(what + ": odd number of hex digits in \"" + digits + "\"");
    }
    const int high = DigitValue(pair[0]);
    const int low = DigitValue(pair[1]);
    if (high < 0 || low < 0) throw UsageError(what + ": \"" + pair + "\" is not a hex byte");
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::string HexBytes(const std::vector<unsigned char> &bytes) {
  std::string text;
  for (const unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += ByteText(byte);
  }
  return text;
}

std::vector<std::string> HexDumpLines(const unsigned char *bytes, size_t count) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < count; start += kBytesPerLine) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%04zX  ", start);
    std::string hex;
    std::string ascii;
    for (size_t i = start; i < start + kBytesPerLine; ++i) {
      if (i < count) {
        hex += ByteText(bytes[i]) + ' ';
        ascii += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
      } else {
        hex += "   ";
      }
    }
    lines.push_back(offset + hex + ' ' + ascii);
  }
  return lines;
}

}  // namespace torva::host
