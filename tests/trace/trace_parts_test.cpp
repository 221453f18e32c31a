// The session trace's parts: a line stays one valid JSON object whatever it
// carries, the two files hold at most their limit each with the older one
// overwritten, and only an absolute, plain directory is taken.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plain_file.h"
#include "support/scratch_directory.h"
#include "trace/record_buffer.h"
#include "trace/trace_files.h"
#include "trace/trace_line.h"
#include "trace/trace_setting.h"

namespace torva::trace {
namespace {

std::string Finished(TraceLine &line) {
  size_t length = 0;
  const char *text = line.Finish(&length);
  return std::string(text, length);
}

TEST(TraceLine, EscapesQuotesBackslashesControlAndNonAsciiBytes) {
  TraceLine line("call", 12, 34);
  const unsigned char data[] = {0x02, 0xAB};
  line.Text("name", "TORVA\\05F9\\\"x\"\n\x01\xE4").Int("result", -100).Hex("data", data, sizeof data);
  EXPECT_EQ(Finished(line),
            "{\"t\":12,\"th\":34,\"ev\":\"call\",\"name\":\"TORVA\\\\05F9\\\\\\\"x\\\"\\u000a\\u0001\\u00e4\","
            "\"result\":-100,\"data\":\"02ab\"}\n");
}

TEST(TraceLine, AFieldThatDoesNotFitIsLeftOutAndTheLineMarkedCut) {
  TraceLine line("call", 0, 1);
  const std::string huge(TraceLine::kCapacity, 'x');
  line.Int("before", 1).Text("huge", huge.c_str()).Int("after", 2);
  const std::string text = Finished(line);
  EXPECT_EQ(text, "{\"t\":0,\"th\":1,\"ev\":\"call\",\"before\":1,\"cut\":1}\n");
}

std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(TraceFiles, TheCurrentFileBecomesTheOldOneAtItsLimitAndBeginsWithTheHeader) {
  const test::ScratchDirectory directory;
  const std::string header = "{\"ev\":\"trace\"}\n";
  PathChar path[kPathCapacity];
  ASSERT_TRUE(PathFromText(directory.Path().c_str(), path, kPathCapacity));
  TraceFiles files(64);
  ASSERT_TRUE(files.Open(path));
  const std::string first = header + std::string(40, 'a') + "\n";
  files.Append(first.data(), first.size(), header.data(), header.size());
  const std::string second = std::string(30, 'b') + "\n";  // 56 + 31 > 64: a new file
  files.Append(second.data(), second.size(), header.data(), header.size());
  const std::string third = std::string(30, 'c') + "\n";  // the first file is overwritten
  files.Append(third.data(), third.size(), header.data(), header.size());
  files.Close();
  EXPECT_EQ(FileText(directory.Path() + kOldFileName), header + second);
  EXPECT_EQ(FileText(directory.Path() + kCurrentFileName), header + third);
}

TEST(RecordBuffer, ALineThatDoesNotFitIsDroppedWholeAndCounted) {
  RecordBuffer buffer;
  ASSERT_TRUE(buffer.Reset());
  const std::string line(1000, 'x');
  size_t pushed = 0;
  for (; pushed * line.size() + line.size() <= RecordBuffer::kCapacity; ++pushed) buffer.Push(line.data(), line.size());
  buffer.Push(line.data(), line.size());
  buffer.Push(line.data(), 10);  // what still fits goes in after a dropped line
  std::vector<char> out(RecordBuffer::kCapacity);
  uint64_t lost = 0;
  EXPECT_EQ(buffer.Take(out.data(), &lost), pushed * line.size() + 10);
  EXPECT_EQ(lost, 1u);
  // Taken, the ring has room again, across its end, and the count starts anew.
  buffer.Push(line.data(), line.size());
  EXPECT_EQ(buffer.Take(out.data(), &lost), line.size());
  EXPECT_EQ(std::string(out.data(), line.size()), line);
  EXPECT_EQ(lost, 0u);
}

TEST(TraceDirectory, OnlyAnAbsolutePathWithoutDotComponentsIsTaken) {
  struct Case {
    const char *path;
    bool taken;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\ProgramData\\torva", true},
      {"c:/traces/", true},
      {"\\\\server\\share\\traces", true},
      {"\\\\?\\C:\\traces", false},
      {"C:traces", false},
      {"/traces", false},
      {"C:\\traces\\..\\Windows", false},
#else
      {"/var/log/torva", true},
      {"/var/log/torva/", true},
      {"/var/log/../../etc", false},
      {"/var/./log", false},
      {"/var/log/..", false},
#endif
      {"traces", false},
      {"..", false},
      {"", false},
      {"/tr\naces", false},
  };
  for (const Case &tested : cases) EXPECT_EQ(IsAcceptableTraceDirectory(tested.path), tested.taken) << tested.path;
  EXPECT_FALSE(IsAcceptableTraceDirectory(nullptr));
}

}  // namespace
}  // namespace torva::trace
