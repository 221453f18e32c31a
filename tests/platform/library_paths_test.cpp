// The paths the connector loads its hook library from: the long form of a
// full path, case by case on every platform (Wine does not enforce MAX_PATH,
// so a load there would not show a path left plain), and on Windows the
// system directory as the connector builds it from GetSystemDirectoryW.
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"
#include "platform/module_directory.h"
#include "platform/win32.h"

namespace torva {
namespace {

// A drive path of exactly `length` characters.
std::wstring DrivePath(size_t length) {
  std::wstring path = L"C:\\Kasse\\";
  path.append(length - path.size() - 4, L'k');
  return path + L".dll";
}

// A share path of exactly `length` characters.
std::wstring SharePath(size_t length) {
  std::wstring path = L"\\\\server\\share\\";
  path.append(length - path.size(), L's');
  return path;
}

std::wstring Prefixed(const std::wstring &path) { return L"\\\\?\\" + path; }

struct LongPathCase {
  const char *title;
  std::wstring path;
  std::wstring expected;
};

void PrintTo(const LongPathCase &tested, std::ostream *out) { *out << tested.title; }

class LongPath : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPath, TakesTheFormThatLoadsAtAnyLength) {
  const LongPathCase &tested = GetParam();
  wchar_t buffer[kPathCapacity + 8];
  ASSERT_TRUE(LongPathForm(tested.path.c_str(), buffer, sizeof buffer / sizeof buffer[0]));
  EXPECT_TRUE(buffer == tested.expected) << "length " << tested.path.size();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongPath,
    ::testing::Values(LongPathCase{"Short", L"C:\\Kasse\\TorvaKeyHook.dll", L"C:\\Kasse\\TorvaKeyHook.dll"},
                      LongPathCase{"Of259", DrivePath(259), DrivePath(259)},
                      LongPathCase{"Of260", DrivePath(260), Prefixed(DrivePath(260))},
                      LongPathCase{"Of261", DrivePath(261), Prefixed(DrivePath(261))},
                      LongPathCase{"ShortShare", SharePath(40), SharePath(40)},
                      LongPathCase{"LongShare", SharePath(300), L"\\\\?\\UNC" + SharePath(300).substr(1)},
                      LongPathCase{"PrefixedAlready", Prefixed(DrivePath(300)), Prefixed(DrivePath(300))},
                      LongPathCase{"LongSharePrefixedAlready", L"\\\\?\\UNC" + SharePath(300).substr(1),
                                   L"\\\\?\\UNC" + SharePath(300).substr(1)}),
    [](const ::testing::TestParamInfo<LongPathCase> &tested) { return std::string(tested.param.title); });

TEST(LongPathOverflow, IsRefusedWithAnEmptyBuffer) {
  const std::wstring plain = DrivePath(259);
  const std::wstring share = SharePath(300);
  wchar_t buffer[400];
  buffer[0] = L'x';
  EXPECT_FALSE(LongPathForm(plain.c_str(), buffer, plain.size()));  // no room for the terminator
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(LongPathForm(plain.c_str(), buffer, plain.size() + 1));

  const size_t prefixed = share.size() + 6;  // "\\?\UNC" in place of one '\'
  buffer[0] = L'x';
  EXPECT_FALSE(LongPathForm(share.c_str(), buffer, prefixed));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(LongPathForm(share.c_str(), buffer, prefixed + 1));
}

#ifdef _WIN32
// GetSystemDirectoryW names the directory without a trailing separator; the
// connector's path adds exactly one, so that the file name is joined to it.
TEST(SystemDirectoryPath, IsGetSystemDirectoryWithOneSeparator) {
  wchar_t system[kPathCapacity];
  const UINT length = GetSystemDirectoryW(system, kPathCapacity);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, kPathCapacity);
  ASSERT_NE(system[length - 1], L'\\') << "the system gives a separator already: the case is not shown";

  PathChar built[kPathCapacity];
  ASSERT_TRUE(SystemDirectory(built, kPathCapacity));
  EXPECT_TRUE(std::wstring(built) == std::wstring(system) + L"\\");

  PathChar joined[kPathCapacity];
  ASSERT_TRUE(JoinPath(joined, kPathCapacity, built, "TorvaKeyHook.dll"));
  EXPECT_TRUE(std::wstring(joined) == std::wstring(system) + L"\\TorvaKeyHook.dll");
}
#endif

}  // namespace
}  // namespace torva
