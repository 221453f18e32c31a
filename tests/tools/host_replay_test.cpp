// A lane's session traced and played again at the desk: the demo run with
// --trace, its trace replayed on the simulator without a divergence, a trace
// edited by hand replayed with each divergence named at its call, and the
// trace shown as a timeline and a picture.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_cases.h"
#include "host_process.h"
#include "support/scratch_directory.h"

namespace torva::test {
namespace {

std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The line number (from 1) of the first line of `text` that contains every
// one of `parts`, 0 when none does.
size_t LineWith(const std::string &text, std::initializer_list<const char *> parts) {
  std::istringstream lines(text);
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    bool all = true;
    for (const char *part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return number;
  }
  return 0;
}

class TracedDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory = new ScratchDirectory;
    demo = new HostRun(RunHost({"--trace", directory->Path(), "demo"}));
  }
  static void TearDownTestSuite() {
    delete demo;
    delete directory;
  }
  static std::string TracePath() { return directory->Path() + "torva-trace.jsonl"; }

  static ScratchDirectory *directory;
  static HostRun *demo;
};
ScratchDirectory *TracedDemo::directory = nullptr;
HostRun *TracedDemo::demo = nullptr;

TEST_F(TracedDemo, TheDemoIsTracedWithoutItsCard) {
  ASSERT_EQ(demo->exitCode, 0) << demo->out << demo->err;
  const std::string trace = FileText(TracePath());
  ASSERT_NE(LineWith(trace, {"\"fn\":\"Read\"", "\"card\":\"%"}), 0u) << trace;
  for (const char *secret : {"4111111111111111", "2912101", "TEST/CARD"}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in the trace";
  }
}

TEST_F(TracedDemo, ReplaysTenTimesOutOfTenWithoutADivergence) {
  ASSERT_EQ(demo->exitCode, 0);
  for (int run = 0; run < 10; ++run) {
    const HostRun replay = RunHost({"replay", TracePath()});
    EXPECT_EQ(replay.exitCode, 0) << "replay " << run << ":\n" << replay.out << replay.err;
    ExpectLinesIn(replay.out, {"replay: 0 divergence(s)"});
  }
}

TEST_F(TracedDemo, AHandEditedTraceNamesEachDivergenceAtItsCall) {
  ASSERT_EQ(demo->exitCode, 0);
  std::string trace = FileText(TracePath());
  // One answer changed: the keyboard's first answer as its report carried it.
  const size_t answer = trace.find("\"hex\":\"0006524541445900");
  ASSERT_NE(answer, std::string::npos) << trace;
  trace.replace(answer, 24, "\"hex\":\"0006524541445800");
  // One event moved: the keyboard's removal into the interrupted Read, before
  // the Interrupt and the swipe.
  trace =
      std::regex_replace(trace, std::regex("\\{\"t\":[0-9]+(,\"th\":[0-9]+,\"ev\":\"heard\",\"event\":\"removal\")"),
                         "{\"t\":300000$1", std::regex_constants::format_first_only);
  const std::string edited = directory->Path() + "edited.jsonl";
  WriteFile(edited, trace);
  const size_t answerRead = LineWith(trace, {"\"fn\":\"Read\"", "\"answer\":\"065245414459\""});
  const size_t cardRead = LineWith(trace, {"\"fn\":\"Read\"", "\"card\":"});
  ASSERT_NE(answerRead, 0u);
  ASSERT_NE(cardRead, 0u);

  const std::string picture = directory->Path() + "edited.svg";
  const HostRun replay = RunHost({"replay", "--svg", picture, edited});
  EXPECT_EQ(replay.exitCode, 1) << replay.out << replay.err;
  ExpectLinesIn(replay.out, {"divergence at record #" + std::to_string(answerRead) +
                                 ": Read traced 6, last error 0, answer 065245414459; replayed 6, last error 0, "
                                 "answer 065245414458",
                             "divergence at record #" + std::to_string(cardRead) + ": Read traced 63",
                             "  > #" + std::to_string(answerRead) + " "});
  // The picture marks the divergent calls in red.
  const std::string svg = FileText(picture);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("#d62728"), std::string::npos);
}

TEST_F(TracedDemo, UntilStopsBeforeTheRecordAndTheShellTakesOver) {
  ASSERT_EQ(demo->exitCode, 0);
  const size_t removal = LineWith(FileText(TracePath()), {"\"event\":\"removal\""});
  ASSERT_NE(removal, 0u);
  const HostRun replay = RunHost({"replay", "--until", std::to_string(removal), TracePath()}, "status\nclose\n");
  EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
  ExpectLinesIn(replay.out, {"replay: 0 divergence(s)",
                             "replay: stopped before record #" + std::to_string(removal) + "; the shell takes over",
                             "Close() -> 1"});
}

TEST_F(TracedDemo, TraceShowPrintsATimelineAndDrawsIt) {
  ASSERT_EQ(demo->exitCode, 0);
  const std::string picture = directory->Path() + "demo.svg";
  const HostRun shown = RunHost({"trace", "show", "--svg", picture, TracePath()});
  EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
  ExpectLinesIn(shown.out,
                {"Open(\"TORVA\\05F9\\2030\") -> 1, last error 0", "Read(10000 ms, 2048) -> -100, last error 995",
                 "monitor heard removal", "supervisor on removal: closed", "callback(state 0) returned 0",
                 "supervisor on arrival: reopened", "search for 05F9:2030: found, 9-byte reports", "end of the trace"});
  EXPECT_EQ(FileText(picture).rfind("<svg", 0), 0u);

  EXPECT_EQ(RunHost({"trace", "show", directory->Path() + "missing.jsonl"}).exitCode, 2);
  EXPECT_EQ(RunHost({"replay", directory->Path() + "missing.jsonl"}).exitCode, 2);
}

// The trace format is the same on both platforms: a lane session traced by
// the 32-bit DLL under Wine (the connector scenario "SessionTrace.
// ALaneSessionIsTracedWithItsCallsReportsEventsAndCallbacks" of the windows
// preset, its trace kept) replays here on the simulator.
TEST(WindowsTrace, ATraceWrittenByTheWindowsDllReplaysWithoutADivergence) {
  const std::string trace = std::string(TORVA_TEST_TRACES) + "/wine32-lane-session.jsonl";
  const HostRun shown = RunHost({"trace", "show", trace});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  ExpectLinesIn(shown.out, {"trace of a windows 32-bit connector"});
  const HostRun replay = RunHost({"replay", trace});
  EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
  ExpectLinesIn(replay.out, {"replay: 7 call(s) on 2 thread(s)", "replay: 0 divergence(s)"});
}

// The same session with its card Read made 50 ms long and all that follows
// moved up to match: shorter than any replayed swipe takes, as when the
// replaying machine is slower than the one traced. The Interrupt that the
// trace shows after that Read returned still comes after it here, and
// interrupts the next Read, as traced.
TEST(WindowsTrace, ACallThatTakesLongerInTheReplayHoldsBackWhatTheTraceShowsAfterIt) {
  constexpr long long kCardReadStart = 41983, kCardReadTraced = 447849, kCardReadHere = 50000;
  constexpr long long kMovedUp = kCardReadTraced - kCardReadHere;
  const std::regex time(R"("t":(\d+))");
  std::istringstream lines(FileText(std::string(TORVA_TEST_TRACES) + "/wine32-lane-session.jsonl"));
  std::string edited;
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, time)) {
      const long long t = std::stoll(found[1]);
      if (t == kCardReadStart) {
        line = std::regex_replace(line, std::regex("\"dur\":" + std::to_string(kCardReadTraced)),
                                  "\"dur\":" + std::to_string(kCardReadHere));
      } else if (t > kCardReadStart + kCardReadTraced) {
        line = found.prefix().str() + "\"t\":" + std::to_string(t - kMovedUp) + found.suffix().str();
      }
    }
    edited += line + "\n";
  }
  ASSERT_NE(edited.find("\"dur\":" + std::to_string(kCardReadHere)), std::string::npos);
  const ScratchDirectory directory;
  const std::string trace = directory.Path() + "quick-card.jsonl";
  WriteFile(trace, edited);
  const HostRun replay = RunHost({"replay", trace});
  EXPECT_EQ(replay.exitCode, 0) << replay.out << replay.err;
  ExpectLinesIn(replay.out, {"replay: 7 call(s) on 2 thread(s)", "replay: 0 divergence(s)"});
}

}  // namespace
}  // namespace torva::test
