// The session trace: switched on by TRACE beside DELAY, one JSON line per
// call, report, search, event, supervisor action and callback, written by a
// thread of its own into two bounded files; card data only ever as its
// shape. The same scenarios run over winsim and, with the Windows DLL, under
// Wine.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/hook_double.h"
#include "support/product_hook.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

constexpr const char *kKey = "SOFTWARE\\opos_common\\torva";
constexpr unsigned kCardReaderProduct = 0x2031;  // end-marked answers, acknowledge byte 06
constexpr const char *kCardReaderName = "TORVA\\5F9\\2031";
const std::string kSwipe = "%B4000123456789010^SPARROW/JACK^2912101?;4000123456789010=2912101?";
// Every digit run and name part of the card, none of which may reach the trace.
const char *const kCardSecrets[] = {"4000123456789010", "2912101", "SPARROW", "JACK"};

std::mutex heardLock;
std::vector<int> heardStates;

int TORVA_CALL Callback(int state, int /*arg*/) {
  std::lock_guard<std::mutex> held(heardLock);
  heardStates.push_back(state);
  return 0;
}

size_t CallbacksHeard() {
  std::lock_guard<std::mutex> held(heardLock);
  return heardStates.size();
}

std::string FileText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The lines that contain every one of `parts`.
size_t Count(const std::vector<std::string> &lines, std::initializer_list<const char *> parts) {
  size_t count = 0;
  for (const std::string &line : lines) {
    bool all = true;
    for (const char *part : parts) all = all && Has(line, part);
    if (all) ++count;
  }
  return count;
}

class SessionTrace : public SimulatedMachine {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install.Loaded());
    ASSERT_TRUE(hook.Loaded());
    ASSERT_TRUE(product.Ready());
    std::lock_guard<std::mutex> held(heardLock);
    heardStates.clear();
  }
  void TearDown() override {
    install.api.Close();
    // Whatever a test traced, no card data is in it.
    const std::string trace = TraceText();
    for (const char *secret : kCardSecrets) EXPECT_FALSE(Has(trace, secret)) << secret << " is in the trace";
  }

  void SwitchOn(const std::string &directory) {
    const DWORD on = 1;
    ASSERT_EQ(winsim_registry_set(kKey, "TRACE", REG_DWORD, &on, sizeof on), 1);
    ASSERT_EQ(
        winsim_registry_set(kKey, "TRACEDIR", REG_SZ, directory.c_str(), static_cast<unsigned>(directory.size() + 1)),
        1);
  }

  std::string TraceText() const {
    return FileText(traceDirectory.Path() + "torva-trace.old.jsonl") +
           FileText(traceDirectory.Path() + "torva-trace.jsonl");
  }

  // Returns once the monitor hears arrivals: an unrelated device is plugged
  // and unplugged until its arrival shows in the debugger output.
  void WaitUntilTheMonitorListens() {
    ASSERT_TRUE(Eventually([] {
      winsim_unplug(winsim_plug(0x046D, 0xC077, 5));
      return Has(DebugOutput(), "Arrival");
    }));
  }

  // The product's hook library behind the recording double, which tells
  // when a Read has armed it.
  ConnectorInstall install{HookLibrary::Recording};
  HookDouble hook{install};
  ProductHook product{hook.Control()};
  ScratchDirectory traceDirectory;
};

TEST_F(SessionTrace, ALaneSessionIsTracedWithItsCallsReportsEventsAndCallbacks) {
  SwitchOn(traceDirectory.Path());
  int keyboard = winsim_keyboard_plug(kVendor, kCardReaderProduct, kReportLength);
  const unsigned char command[] = {0x02, 0x53, 0x03};
  const unsigned char reply[] = {0x06, 0x48, 0x49};
  ASSERT_EQ(winsim_keyboard_reply(keyboard, command, sizeof command, reply, sizeof reply), 1);
  ASSERT_EQ(install.api.Register(&Callback), 1);
  ASSERT_EQ(install.api.Open(kCardReaderName), 1);
  WaitUntilTheMonitorListens();

  char buffer[2048];
  ASSERT_EQ(install.api.Write(command, sizeof command, 0), 3);
  ASSERT_EQ(install.api.Read(buffer, sizeof buffer, 2000), 3);

  product.ForgetArming();
  std::thread swiper([this] {
    ASSERT_TRUE(product.WaitUntilArmed(kPatienceMs)) << "no Read armed the hook library";
    WinsimTyping reader{};
    reader.keyIntervalMs = 2;
    winsim_type_keys_with((kSwipe + "\n").c_str(), &reader);
  });
  const int swiped = install.api.Read(buffer, sizeof buffer, 10000);
  swiper.join();
  ASSERT_GT(swiped, 0);
  ASSERT_EQ(std::string(buffer, static_cast<size_t>(swiped)).substr(0, 18), kSwipe.substr(0, 18));

  product.ForgetArming();
  std::thread interrupter([this] {
    EXPECT_TRUE(product.WaitUntilArmed(kPatienceMs)) << "the Read never armed the hook library";
    install.api.Interrupt(1);
  });
  EXPECT_EQ(install.api.Read(buffer, sizeof buffer, 10000), -100);
  interrupter.join();

  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return CallbacksHeard() == 1; }));
  keyboard = winsim_keyboard_plug(kVendor, kCardReaderProduct, kReportLength);
  ASSERT_TRUE(Eventually([] { return CallbacksHeard() == 2; }));
  ASSERT_NE(install.api.Close(), 0);

  const std::vector<std::string> lines = Lines(TraceText());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(Has(lines.front(), "\"ev\":\"trace\"")) << lines.front();
  EXPECT_TRUE(Has(lines.front(), "\"callback\":1")) << lines.front();
  EXPECT_TRUE(Has(lines.back(), "\"ev\":\"end\"")) << lines.back();
  for (const std::string &line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_EQ(Count(lines, {"\"fn\":\"Open\"", "\"name\":\"TORVA\\\\5F9\\\\2031\"", "\"result\":1,\"error\":0"}), 1u);
  EXPECT_EQ(Count(lines, {"\"fn\":\"Write\"", "\"data\":\"025303\"", "\"result\":3"}), 1u);
  EXPECT_EQ(Count(lines, {"\"fn\":\"Read\"", "\"answer\":\"064849\"", "\"result\":3"}), 1u);
  // The swipe as its shape: sentinels and separators in place, the rest masked.
  EXPECT_EQ(Count(lines,
                  {"\"fn\":\"Read\"", "\"card\":\"%*****************^************^*******?;****************=*******?"}),
            1u);
  EXPECT_EQ(Count(lines, {"\"fn\":\"Read\"", "\"result\":-100,\"error\":995"}), 1u);
  EXPECT_EQ(Count(lines, {"\"fn\":\"Interrupt\"", "\"code\":1"}), 1u);
  EXPECT_EQ(Count(lines, {"\"fn\":\"Close\""}), 1u);
  // The keyboard found at Open, after the other device's removal, and at its
  // return, with its report length.
  EXPECT_GE(Count(lines, {"\"ev\":\"search\"", "\"vendor\":1529,\"product\":8241,\"found\":1,\"reportLength\":9"}), 3u);
  // The command's report sent, and the answer's report fetched by a reader thread.
  EXPECT_EQ(Count(lines, {"\"ev\":\"report\"", "\"dir\":\"set\"", "\"hex\":\"00025303"}), 1u);
  EXPECT_EQ(Count(lines, {"\"ev\":\"report\"", "\"dir\":\"get\"", "\"hex\":\"00064849"}), 1u);
  EXPECT_GE(Count(lines, {"\"ev\":\"heard\"", "\"event\":\"removal\""}), 1u);
  EXPECT_EQ(Count(lines, {"\"ev\":\"supervisor\"", "\"on\":\"removal\"", "\"action\":\"closed\""}), 1u);
  EXPECT_EQ(Count(lines, {"\"ev\":\"supervisor\"", "\"on\":\"arrival\"", "\"action\":\"reopened\""}), 1u);
  EXPECT_EQ(Count(lines, {"\"ev\":\"callback\"", "\"state\":0,\"returned\":0"}), 1u);
  EXPECT_EQ(Count(lines, {"\"ev\":\"callback\"", "\"state\":1,\"returned\":0"}), 1u);
}

TEST_F(SessionTrace, OffWithoutTheSettingAndWithADirectoryThatIsNotAbsoluteAndPlain) {
  winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  ASSERT_EQ(install.api.Close(), 1);
  EXPECT_EQ(TraceText(), "");

  // Each refused directory would have put the files into the trace directory.
  const std::string refused[] = {"relative/dir", traceDirectory.Path() + "..", traceDirectory.Path() + "./"};
  for (const std::string &directory : refused) {
    SwitchOn(directory);
    ASSERT_EQ(install.api.Open(kKeyboardName), 1);
    ASSERT_EQ(install.api.Close(), 1);
    EXPECT_EQ(TraceText(), "") << directory;
  }
}

// Every record either reaches the file or is counted as lost: a host that
// calls faster than the writer thread writes loses records, never silently.
// (Few enough calls that the files do not turn over; the buffer's own
// count is tested in tests/trace.)
TEST_F(SessionTrace, EveryRecordIsWrittenOrCountedAsLost) {
  SwitchOn(traceDirectory.Path());
  winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  constexpr int kCalls = 50000;
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(install.api.Interrupt(0), 1);
  ASSERT_EQ(install.api.Close(), 1);

  EXPECT_EQ(FileText(traceDirectory.Path() + "torva-trace.old.jsonl"), "");
  const std::vector<std::string> lines = Lines(TraceText());
  long long lost = 0;
  for (const std::string &line : lines) {
    const std::string counted = "\"ev\":\"lost\",\"count\":";
    const size_t at = line.find(counted);
    if (at != std::string::npos) lost += std::stoll(line.substr(at + counted.size()));
  }
  EXPECT_EQ(static_cast<long long>(Count(lines, {"\"fn\":\"Interrupt\""})) + lost, kCalls);
}

}  // namespace
}  // namespace torva::test
