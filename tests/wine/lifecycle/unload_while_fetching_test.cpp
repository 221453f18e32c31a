// A host that frees the connector while its reader threads are still
// fetching the keyboard's answer: the threads hold the module until they
// end, so the process goes on and the next load opens a session as before.
//
// The test holds the queue's named mutex, so every reader thread that has
// fetched an answer waits inside the connector to append it, for as long as
// the test likes. Close does not need the mutex while the queue is empty
// (its drain finds the semaphore unsignalled), so it returns meanwhile.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "../monitor_window.h"
#include "keyboard_transaction.h"
#include "loaded_connector.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"
#include "torva/queue_abi.h"

namespace torva::test {
namespace {

constexpr int kWaitingReaders = 3;
// The feature reports a reader thread fetches for the taught command's
// answer: its two reports and the all-zero one that ends it.
constexpr long kFetchesPerAnswer = 3;

// The queue's mutex, owned by the test from construction until Release.
class HeldQueueMutex {
 public:
  HeldQueueMutex() : mutex_(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, TORVA_QUEUE_MUTEX_NAME)) {
    owned_ = mutex_ != nullptr && WaitForSingleObject(mutex_, 5000) == WAIT_OBJECT_0;
  }
  ~HeldQueueMutex() {
    Release();
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  HeldQueueMutex(const HeldQueueMutex &) = delete;
  HeldQueueMutex &operator=(const HeldQueueMutex &) = delete;

  bool Owned() const { return owned_; }
  void Release() {
    if (owned_) ReleaseMutex(mutex_);
    owned_ = false;
  }

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

// Each Read times out at once and leaves its reader thread waiting with the
// answer of the Write before it. The next Write waits until that answer is
// fetched, since the keyboard's next answer would replace it.
void LeaveReadersWaiting(const ConnectorApi &api) {
  const unsigned char command[] = {0x02, 0x53, 0x54, 0x41, 0x54, 0x55, 0x53, 0x03};
  char buffer[64];
  for (int read = 0; read < kWaitingReaders; ++read) {
    const long fetchesBefore = winsim_calls("HidD_GetFeature");
    EXPECT_EQ(api.Write(command, sizeof command, 0), static_cast<int>(sizeof command));
    EXPECT_EQ(api.Read(buffer, sizeof buffer, 0), 0);
    EXPECT_TRUE(Eventually([&] { return winsim_calls("HidD_GetFeature") >= fetchesBefore + kFetchesPerAnswer; }))
        << "reader thread " << read << " never fetched its answer";
  }
}

class UnloadWhileFetching : public SimulatedMachine {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install.Loaded());
    path = install.Directory() + "torvaConnector.dll";
    install.Unload();
    ASSERT_FALSE(ModuleLoaded(path));
    ASSERT_NE(PlugTaughtKeyboard(), 0);
  }

  // Once every reader thread has appended and ended the module goes; then a
  // new load opens a session and reads an answer.
  void ExpectUnloadedThenASessionWorks() {
    EXPECT_TRUE(Eventually([&] { return !ModuleLoaded(path); }, 10000)) << "the reader threads never let it go";
    LoadedConnector next(path);
    ASSERT_TRUE(next.Loaded());
    ASSERT_EQ(next.api.Open(kKeyboardName), 1);
    EXPECT_EQ(WriteAndReadAnswer(next.api), "");
    EXPECT_NE(next.api.Close(), 0);
  }

  // The recording double as the hook library: its setupHook count tells
  // when a Read has begun.
  ConnectorInstall install{HookLibrary::Recording};
  std::string path;
};

TEST_F(UnloadWhileFetching, FreeLibraryRightAfterCloseLeavesTheReadersRunningAndTheProcessAlive) {
  LoadedConnector host(path);
  ASSERT_TRUE(host.Loaded());
  ASSERT_EQ(host.api.Open(kKeyboardName), 1);
  HeldQueueMutex queueMutex;
  ASSERT_TRUE(queueMutex.Owned());
  LeaveReadersWaiting(host.api);
  // A Read without limit, which Close ends once it has begun (installed the
  // hook).
  HookDouble hook(install);
  ASSERT_TRUE(hook.Loaded());
  const int setupsBefore = hook.Calls(kSetupHook);
  int pending = 0;
  std::thread reader([&pending, read = host.api.Read] {
    char buffer[64];
    pending = read(buffer, sizeof buffer, TORVA_INFINITE);
  });
  EXPECT_TRUE(Eventually([&] { return hook.Calls(kSetupHook) > setupsBefore; })) << "the Read never began";

  EXPECT_NE(host.api.Close(), 0);
  host.Free();
  reader.join();
  EXPECT_EQ(pending, TORVA_INTERRUPTED);
  EXPECT_TRUE(ModuleLoaded(path)) << "the waiting reader threads hold the connector";
  queueMutex.Release();
  ExpectUnloadedThenASessionWorks();
}

TEST_F(UnloadWhileFetching, FreeLibraryWithoutCloseKeepsTheSessionForTheNextLoadToClose) {
  std::optional<HeldQueueMutex> queueMutex;  // taken once the connector made it
  {
    LoadedConnector host(path);
    ASSERT_TRUE(host.Loaded());
    ASSERT_EQ(host.api.Open(kKeyboardName), 1);
    ASSERT_TRUE(Eventually(&MonitorWindowReady));
    queueMutex.emplace();
    ASSERT_TRUE(queueMutex->Owned());
    LeaveReadersWaiting(host.api);
  }  // freed with the session open
  // The monitor thread and the reader threads hold the module: the session
  // lives on, and a load of the same file finds it.
  ASSERT_TRUE(ModuleLoaded(path));
  {
    LoadedConnector again(path);
    ASSERT_TRUE(again.Loaded());
    EXPECT_EQ(again.api.Open(kKeyboardName), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(TORVA_ERROR_ALREADY_OPEN));
    EXPECT_NE(again.api.Close(), 0);
  }
  queueMutex->Release();
  ExpectUnloadedThenASessionWorks();
}

}  // namespace
}  // namespace torva::test
