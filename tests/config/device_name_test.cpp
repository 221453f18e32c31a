// The device-name grammar: keyword, separators, blanks, case, the length
// limit, the 32-bit wrap of long fields, and that a rejected name leaves
// both outputs as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/device_name.h"

namespace torva {
namespace {

// One row of the grammar table. In a row with result 0 the two ids are ignored, because the test
// then expects kUntouched in both outputs.
struct NameCase {
  std::string name;
  int result;
  int32_t vendorId;  // expected on acceptance
  int32_t productId;
};

// What a rejection must leave in the caller's variables.
constexpr int32_t kUntouched = 0x7A5A7A5A;

// The name must not be longer than `length`: the subtraction is unsigned and would wrap to a huge
// count.
std::string Padded(std::string name, std::size_t length) {
  name.append(length - name.size(), ' ');
  return name;
}

// "TORVA\" + zeros + "5F9\2030", exactly `length` characters.
std::string WithLeadingZeros(std::size_t length) {
  // Head and tail take 6 + 8 = 14 characters, so a length of 256 gives 242 zeros, and the vendor
  // field still means 0x5F9.
  const std::string head = "TORVA\\";
  const std::string tail = "5F9\\2030";
  return head + std::string(length - head.size() - tail.size(), '0') + tail;
}

// Long fields keep their low 32 bits: 1000005F9 becomes 0x5F9, and FFFFFFFF reads as -1 in an
// int32_t. The rows of 256 and 257 characters pin the limit to the whole name, with padding blanks
// and leading zeros counted. A carriage return is refused inside a field but accepted after the
// third separator, where the rest is ignored.
TEST(DeviceName, ParsesTheGrammarAndRejectsEverythingElse) {
  const std::vector<NameCase> cases = {
      // accepted
      {"TORVA\\05F9\\2030", 1, 0x5F9, 0x2030},
      {"torva/5f9/640", 1, 0x5F9, 0x640},
      {"Torva.05F9.2030", 1, 0x5F9, 0x2030},
      {"TORVA\\05F9/2030.anything at all", 1, 0x5F9, 0x2030},
      {"TORVA\\05F9\\2030\\", 1, 0x5F9, 0x2030},
      {"TORVA\\05F9\\2030\\\r\x80\xFFtail/with.more\\separators", 1, 0x5F9, 0x2030},
      {" T\tO\nRVA \\ 0 5\tF9\n\\2 0\t3\n0 ", 1, 0x5F9, 0x2030},
      {"TORVA\\\\2030", 1, 0, 0x2030},
      {"TORVA\\05F9\\", 1, 0x5F9, 0},
      {"TORVA\\\\", 1, 0, 0},
      {"TORVA\\1000005F9\\2030", 1, 0x5F9, 0x2030},
      {"TORVA\\FFFFFFFF\\1", 1, -1, 1},
      {"TORVA\\abcdef\\ABCDEF", 1, 0xABCDEF, 0xABCDEF},
      {"TORVA\\10000\\FFFF", 1, 0x10000, 0xFFFF},
      {Padded("TORVA\\05F9\\2030", 256), 1, 0x5F9, 0x2030},
      {WithLeadingZeros(256), 1, 0x5F9, 0x2030},
      // rejected
      {"TORVA\\05F9", 0, 0, 0},
      {"TORVA\\", 0, 0, 0},
      {"TORVA", 0, 0, 0},
      {"", 0, 0, 0},
      {"\\TORVA\\05F9\\2030", 0, 0, 0},
      {"TORVAX\\05F9\\2030", 0, 0, 0},
      {"TORV\\05F9\\2030", 0, 0, 0},
      {"TORVA\r\\05F9\\2030", 0, 0, 0},
      {"TORVA\\05\rF9\\2030", 0, 0, 0},
      {"TORVA\\0x5F9\\2030", 0, 0, 0},
      {"TORVA\\05G9\\2030", 0, 0, 0},
      {"TORVA\\05F9\\2030X", 0, 0, 0},
      {"TORVA\\05F9\\20\xC3\xA9", 0, 0, 0},
      {"TORVA\\-1\\2", 0, 0, 0},
      {"TORVA\\+1\\2", 0, 0, 0},
      {Padded("TORVA\\05F9\\2030", 257), 0, 0, 0},
      {WithLeadingZeros(257), 0, 0, 0},
  };

  for (const NameCase &c : cases) {
    // The size tells apart the padded rows, whose names differ only in their number of blanks.
    SCOPED_TRACE("name \"" + c.name + "\" (" + std::to_string(c.name.size()) + " characters)");
    // Both outputs start afresh for each row at a value that no accepted row expects, so a parser
    // that accepts without writing fails too.
    int32_t vendorId = kUntouched;
    int32_t productId = kUntouched;
    EXPECT_EQ(ParseDeviceName(c.name.c_str(), &vendorId, &productId), c.result);
    EXPECT_EQ(vendorId, c.result == 1 ? c.vendorId : kUntouched);
    EXPECT_EQ(productId, c.result == 1 ? c.productId : kUntouched);
  }
}

}  // namespace
}  // namespace torva
