// The Read transaction through the exports: the keyboard's answer, the codes
// of every way a Read can end, and what it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "card_reader_session.h"
#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Waits (bounded) until every thread started since `baseline` has ended.
bool ThreadsBackTo(int baseline) {
  return Eventually([&] { return winsim_live_threads() <= baseline; });
}

// Waits (bounded) until a Read of another thread waits for an entry: its
// call of WaitForMultipleObjects, the only one the connector makes, counted
// as it begins. winsim's count: only for tests that can delay or fail calls.
bool ReadWaitsSince(long waitsBefore) {
  return Eventually([&] { return CallsSoFar("WaitForMultipleObjects") > waitsBefore; });
}

class ReadTransaction : public SimulatedMachine {
 protected:
  void OpenKeyboard(unsigned product) {
    keyboard = winsim_plug(kVendor, product, kReportLength);
    ASSERT_TRUE(install.Loaded());
    char name[64];
    std::snprintf(name, sizeof name, "TORVA\\%X\\%X", kVendor, product);
    ASSERT_EQ(install.api.Open(name), 1);
    hook = std::make_unique<HookDouble>(install);
    ASSERT_TRUE(hook->Loaded());
    hook->ClearLog();
  }
  // Waits (bounded) until a Read of another thread has installed the hook:
  // it has begun, so a second Read is refused, and an Interrupt or a Close
  // from then on ends it wherever it is.
  bool ReadBegunSince(int setupsBefore) const {
    return Eventually([&] { return hook->Calls(kSetupHook) > setupsBefore; });
  }
  void PushReport(const Bytes &report) {
    ASSERT_EQ(winsim_feature_push(keyboard, report.data(), static_cast<unsigned>(report.size())), 1);
  }
  int Read(unsigned timeoutMs, int capacity = 2048) {
    buffer.assign(2048, 0xEE);
    return install.api.Read(buffer.data(), capacity, timeoutMs);
  }
  void TearDown() override {
    install.api.Close();
    EXPECT_TRUE(ThreadsBackTo(threadsAtStart));
  }

  int threadsAtStart = winsim_live_threads();
  ConnectorInstall install{HookLibrary::Recording};
  std::unique_ptr<HookDouble> hook;
  int keyboard = 0;
  Bytes buffer;
};

TEST_F(ReadTransaction, ReturnsTheKeyboardsAnswerInBothFramings) {
  struct Case {
    unsigned product;
    std::vector<Bytes> reports;
    Bytes answer;
  };
  const std::vector<Case> cases = {
      // zero-terminated: the answer ends at an all-zero report
      {0x2030, {{0, 0x06, 0x31, 0x32, 0, 0, 0, 0, 0}}, {0x06, 0x31, 0x32}},
      // end-marked: the answer ends at an end report
      {0x2031,
       {{0, 0x06, 0x41, 0x42, 0x43, 0, 0, 0, 0}, {0, 0x44, 0x45, 0, 0, 0, 0, 0, 0}, {0, 0x15, 0, 0, 0, 0, 0, 0, 0}},
       {0x06, 0x41, 0x42, 0x43, 0, 0, 0, 0, 0x44, 0x45}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.product);
    OpenKeyboard(c.product);
    for (const Bytes &report : c.reports) PushReport(report);
    const int received = Read(2000);
    ASSERT_EQ(received, static_cast<int>(c.answer.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + received), c.answer);
    EXPECT_EQ(hook->Log(), "CSU");
    install.api.Close();
  }
}

TEST_F(ReadTransaction, TimeoutZeroReturnsAtOnceAndStillRunsTheTransaction) {
  OpenKeyboard(0x2030);
  PushReport({0, 0x06, 0x31, 0, 0, 0, 0, 0, 0});
  const int threads = winsim_live_threads();
  EXPECT_EQ(Read(0), 0);  // the answer is fetched 100 ms later; the Read did not wait for it
  EXPECT_EQ(hook->Log(), "CSU");
  EXPECT_EQ(winsim_live_threads(), threads + 1);  // the reader thread, left running
  EXPECT_TRUE(ThreadsBackTo(threads));            // and ending by itself
  EXPECT_EQ(Read(0), 2);                          // with the answer it queued
}

TEST_F(ReadTransaction, NullBuffersAreRefusedBeforeTheHookIsInstalled) {
  OpenKeyboard(0x2030);
  EXPECT_EQ(install.api.Read(nullptr, 2048, 0), TORVA_NOT_OPEN);
  EXPECT_EQ(hook->Log(), "");
  EXPECT_EQ(install.api.Write(nullptr, 20, 0), 0);
  EXPECT_EQ(winsim_feature_sent(keyboard, nullptr, 0), 0);  // nothing was sent
}

TEST_F(ReadTransaction, InterruptFromAnotherThreadEndsTheWaitAndIsReset) {
  TORVA_SKIP_UNLESS_INJECTABLE("ResetEvent");
  OpenKeyboard(0x2030);
  const long waitsBefore = CallsSoFar("WaitForMultipleObjects");
  std::thread interrupter([&] {
    // Past the Read's own reset of the event before its wait.
    EXPECT_TRUE(ReadWaitsSince(waitsBefore)) << "the Read never waited";
    // The Read resets the event once its wait ended on it: that reset takes
    // this one failure, so the next Read's own reset succeeds.
    ASSERT_EQ(winsim_fail("ResetEvent", 1), 1);
    EXPECT_EQ(install.api.Interrupt(1), 1);
  });
  EXPECT_EQ(Read(10000), TORVA_INTERRUPTED);
  interrupter.join();
  EXPECT_EQ(hook->Log(), "CSU");
  EXPECT_EQ(Read(0), 0);
}

// The Interrupt lands after the hook is installed and before the reader
// thread has started (held back 300 ms): it is that Read's, and ends it.
TEST_F(ReadTransaction, AnInterruptAsTheReadStartsEndsIt) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateThread");
  OpenKeyboard(0x2031);  // answers nothing: only the interrupt can end the wait
  ASSERT_EQ(winsim_delay("CreateThread", 1, 300), 1);
  std::thread interrupter([this] {
    EXPECT_TRUE(ReadBegunSince(0)) << "the Read never installed the hook";
    EXPECT_EQ(install.api.Interrupt(1), 1);
  });
  EXPECT_EQ(Read(5000), TORVA_INTERRUPTED);
  interrupter.join();
  EXPECT_EQ(hook->Log(), "CSU");
}

TEST_F(ReadTransaction, AnEntryBeatsAnInterruptSignalledWithIt) {
  OpenKeyboard(0x2031);
  hook->Control().appendOnSetup = 1;  // the entry is queued before the wait
  hook->Control().appendLength = 3;
  TORVA_SKIP_UNLESS_INJECTABLE("WaitForMultipleObjects");
  // The wait starts late (the Interrupt comes while it is held back), so
  // that the interrupt is signalled by then too.
  const long waitsBefore = CallsSoFar("WaitForMultipleObjects");
  ASSERT_EQ(winsim_delay("WaitForMultipleObjects", 1, 300), 1);
  std::thread interrupter([&] {
    EXPECT_TRUE(ReadWaitsSince(waitsBefore)) << "the Read never waited";
    EXPECT_EQ(install.api.Interrupt(1), 1);
  });
  EXPECT_EQ(Read(2000), 3);
  interrupter.join();
  hook->Control().appendOnSetup = 0;
}

TEST_F(ReadTransaction, StartFailuresGiveMinusOneWithTheHookRemoved) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateThread");
  OpenKeyboard(0x2030);
  const int threads = winsim_live_threads();
  for (const char *failing : {"CreateThread", "ResetEvent"}) {
    SCOPED_TRACE(failing);
    hook->ClearLog();
    ASSERT_EQ(winsim_fail(failing, 1), 1);
    EXPECT_EQ(Read(2000), TORVA_NOT_OPEN);
    EXPECT_EQ(hook->Log(), "CSU");
  }
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(Read(0), 0);  // and the session works on
}

TEST_F(ReadTransaction, OpenSelectsTheStatusBytesOfItsProduct) {
  // Product 0x640 acknowledges with 0x60 and ends with 0xE0; an answer that
  // begins with 0x06 is no answer for it.
  struct Case {
    unsigned char ack;
    int result;
  };
  for (const Case c : {Case{0x60, 3}, Case{0x06, 0}}) {
    SCOPED_TRACE(c.ack);
    OpenKeyboard(0x640);
    PushReport({0, c.ack, 0x41, 0x42, 0, 0, 0, 0, 0});
    PushReport({0, 0xE0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Read(300), c.result);
    install.api.Close();
    winsim_unplug(keyboard);
  }
}

TEST_F(ReadTransaction, CloseDrainsWhatATimedOutReadLeftQueued) {
  OpenKeyboard(0x2030);
  PushReport({0, 0x06, 0x4C, 0, 0, 0, 0, 0, 0});
  const int threads = winsim_live_threads();
  EXPECT_EQ(Read(0), 0);
  ASSERT_TRUE(ThreadsBackTo(threads));  // the answer is queued now
  install.api.Close();
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  EXPECT_EQ(Read(150), 0);
}

TEST_F(ReadTransaction, WithoutTheQueuesSemaphoreOrMutexReadGivesZeroAtOnce) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateSemaphoreA");
  for (const char *failing : {"CreateSemaphoreA", "CreateMutexA"}) {
    SCOPED_TRACE(failing);
    ASSERT_EQ(winsim_fail(failing, 1), 1);  // taken by the queue of the connector loaded next
    ConnectorInstall broken{HookLibrary::Recording};
    ASSERT_TRUE(broken.Loaded());
    const int device = winsim_plug(kVendor, 0x2031, kReportLength);
    ASSERT_EQ(broken.api.Open("TORVA\\5F9\\2031"), 1);
    HookDouble brokenHook(broken);
    brokenHook.Control().appendOnSetup = 1;  // an entry the Read would take, were the object there
    brokenHook.Control().appendLength = 3;
    std::vector<unsigned char> own(64);
    const auto start = Clock::now();
    EXPECT_EQ(broken.api.Read(own.data(), 64, 5000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(brokenHook.Log(), "CSU");
    brokenHook.Control().appendOnSetup = 0;
    broken.api.Close();
    winsim_unplug(device);
  }
}

TEST_F(ReadTransaction, AnInterruptBeforeTheReadIsCleared) {
  OpenKeyboard(0x2030);
  ASSERT_EQ(install.api.Interrupt(1), 1);
  EXPECT_EQ(Read(150), 0);
}

TEST_F(ReadTransaction, TooSmallACapacityLosesTheEntryButFreesItsSlot) {
  OpenKeyboard(0x2031);
  // More Reads than slots: a slot not freed would leave the reader threads
  // without room, and the Reads would time out with 0 instead.
  for (int i = 0; i < 20; ++i) {
    PushReport({0, 0x06, 1, 2, 3, 4, 5, 6, 7});
    PushReport({0, 0x15, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(Read(2000, i % 2 == 0 ? 4 : -1), TORVA_NOT_OPEN) << i;
  }
  PushReport({0, 0x06, 9, 0, 0, 0, 0, 0, 0});
  PushReport({0, 0x15, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Read(2000), 2);
}

TEST_F(ReadTransaction, HookFailuresGiveTheirCodes) {
  OpenKeyboard(0x2030);
  const int threads = winsim_live_threads();
  hook->SetResult(kSetupHook, 0);
  EXPECT_EQ(Read(0), TORVA_HOOK_SETUP_FAILED);
  EXPECT_EQ(hook->Log(), "CSU");
  EXPECT_EQ(winsim_live_threads(), threads);  // no reader thread

  hook->SetResult(kSetupHook, 1);
  hook->SetResult(kUninstallHook, 0);
  hook->ClearLog();
  EXPECT_EQ(Read(0), TORVA_HOOK_REMOVE_FAILED);
  EXPECT_EQ(hook->Log(), "CSU");
}

TEST_F(ReadTransaction, AFailedHookRemovalDropsATakenEntryAndFreesItsSlot) {
  OpenKeyboard(0x2031);
  hook->Control().appendOnSetup = 1;
  hook->Control().appendLength = 4;
  hook->SetResult(kUninstallHook, 0);
  // More Reads than slots: a slot kept after the -3 would leave the hook
  // library without room for the last entry.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Read(2000), TORVA_HOOK_REMOVE_FAILED) << i;
  hook->SetResult(kUninstallHook, 1);
  EXPECT_EQ(Read(2000), 4);
  hook->Control().appendOnSetup = 0;
}

TEST_F(ReadTransaction, ALateAnswerWaitsForTheNextRead) {
  OpenKeyboard(0x2030);
  PushReport({0, 0x06, 0x4C, 0x41, 0x54, 0x45, 0, 0, 0});
  EXPECT_EQ(Read(0), 0);  // the answer comes 100 ms later
  const int received = Read(2000);
  ASSERT_EQ(received, 5);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0x06, 0x4C, 0x41, 0x54, 0x45}));
}

TEST_F(ReadTransaction, ASecondConcurrentReadIsRefused) {
  OpenKeyboard(0x2030);
  std::thread first([this] {
    std::vector<unsigned char> own(64);
    EXPECT_EQ(install.api.Read(own.data(), 64, 10000), TORVA_INTERRUPTED);
  });
  EXPECT_TRUE(ReadBegunSince(0)) << "the first Read never installed the hook";
  EXPECT_EQ(Read(0), TORVA_NOT_OPEN);
  EXPECT_EQ(install.api.Interrupt(1), 1);
  first.join();
}

TEST_F(ReadTransaction, CloseWakesAWaitingRead) {
  OpenKeyboard(0x2030);
  std::thread reader([this] {
    std::vector<unsigned char> own(64);
    EXPECT_EQ(install.api.Read(own.data(), 64, INFINITE), TORVA_INTERRUPTED);
  });
  EXPECT_TRUE(ReadBegunSince(0)) << "the Read never installed the hook";
  EXPECT_NE(install.api.Close(), 0);
  reader.join();
}

TEST_F(ReadTransaction, NothingIsLeftBehindOnceTheReaderThreadsEnd) {
  const int handles = winsim_live_handles();
  const int modules = winsim_loaded_modules();
  OpenKeyboard(0x2030);
  PushReport({0, 0x06, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Read(2000), 2);
  EXPECT_EQ(Read(0), 0);
  hook.reset();
  install.api.Close();
  EXPECT_TRUE(ThreadsBackTo(threadsAtStart));
  EXPECT_EQ(winsim_live_handles(), handles);
  EXPECT_EQ(winsim_loaded_modules(), modules);
}

TEST_F(ReadTransaction, EntriesWithImpossibleLengthsAreNeverCopied) {
  OpenKeyboard(0x2031);
  hook->Control().appendOnSetup = 1;
  for (unsigned char &byte : hook->Control().appendBytes) byte = 0x5A;
  struct Case {
    int recordedLength;
    int result;
  };
  // Repeated past the slot count: every refused entry must free its slot.
  const Case cases[] = {{-5, TORVA_NOT_OPEN}, {2049, TORVA_NOT_OPEN}, {0x7FFFFFFF, TORVA_NOT_OPEN}, {0, 0}};
  for (int round = 0; round < 5; ++round) {
    for (const Case &c : cases) {
      hook->Control().appendLength = c.recordedLength;
      EXPECT_EQ(Read(2000), c.result) << c.recordedLength;
      EXPECT_EQ(buffer[0], 0xEE) << "nothing may be copied for length " << c.recordedLength;
    }
  }
  hook->Control().appendLength = 4;
  EXPECT_EQ(Read(2000), 4);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), Bytes(4, 0x5A));
  hook->Control().appendOnSetup = 0;
}

TEST_F(ReadTransaction, ReaderThreadsHoldTheConnectorLoadedWhileTheyRun) {
  OpenKeyboard(0x2030);
  const int open = winsim_loaded_modules();
  const int threads = winsim_live_threads();
  EXPECT_EQ(Read(0), 0);                         // leaves a reader thread in its 100 ms pause
  EXPECT_EQ(winsim_loaded_modules(), open + 1);  // the thread's own reference
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(winsim_loaded_modules(), open);
}

// With the product's hook library: card data typed on the keyboard's reader.
using ReadWithCardReader = CardReaderSession;

constexpr const char *kSwipe = "%B4111111111111111^DOE/JOHN^2512101?;4111111111111111=2512101?";

TEST_F(ReadWithCardReader, ASwipeTypedDuringTheWaitIsReturned) {
  const int arms = Calls(kSetupHook);
  std::thread typist([this, arms] {
    EXPECT_TRUE(ArmedSince(arms));
    EXPECT_EQ(winsim_type_keys((std::string(kSwipe) + "\n").c_str()), 1);
  });
  EXPECT_EQ(ReadText(5000), kSwipe);
  typist.join();
  char focused[256];
  EXPECT_EQ(winsim_focused_text(focused, sizeof focused), 0);  // the swipe reached no application
}

TEST_F(ReadWithCardReader, TheKeyboardsAnswerAndASwipeEachEndOneRead) {
  const unsigned char command[] = {0x02, 'V', 0x03};
  const unsigned char reply[] = {0x06, 'V', '1'};
  ASSERT_EQ(winsim_keyboard_reply(keyboard, command, sizeof command, reply, sizeof reply), 1);
  ASSERT_EQ(install.api.Write(command, sizeof command, 0), 3);
  EXPECT_EQ(ReadText(5000), "\x06V1");

  const int arms = Calls(kSetupHook);
  std::thread typist([this, arms] {
    EXPECT_TRUE(ArmedSince(arms));
    EXPECT_EQ(winsim_type_keys(";12345=67?\n"), 1);
  });
  EXPECT_EQ(ReadText(5000), ";12345=67?");
  typist.join();
}

TEST_F(ReadWithCardReader, BetweenReadsKeysReachTheApplicationAndASwipeWaitsForTheNextRead) {
  EXPECT_EQ(ReadText(0), "0");
  ASSERT_EQ(winsim_type_keys("ab\n;999?\n"), 1);
  EXPECT_EQ(ReadText(2000), ";999?");
  char focused[64];
  ASSERT_GT(winsim_focused_text(focused, sizeof focused), 0);
  EXPECT_STREQ(focused, "ab\n");
}

}  // namespace
}  // namespace torva::test
