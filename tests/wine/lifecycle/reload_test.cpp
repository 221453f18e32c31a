// A host that loads the connector for each transaction and unloads it after:
// every load must give back all it took, or the host runs out of TLS slots
// or handles within a day. Loads and unloads the connector (and, through
// Open, its monitor thread and the hook library) many times, every tenth
// load with a session on the plugged keyboard, and checks that the
// process's open handles and its lowest free TLS index stay flat.
// Windows only: the runtime's per-load records are a property of the DLL.
#include <gtest/gtest.h>

#include <string>

#include "../monitor_window.h"
#include "keyboard_transaction.h"
#include "loaded_connector.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

// The lowest TLS index free now: what TlsAlloc hands out next.
DWORD LowestFreeTlsIndex() {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

// The open handles are counted value by value (winsim_live_handles): the
// value of a new handle, the lowest one free, does not show a leak, since
// Wine's own handles that close during the run leave gaps that leaked
// handles fill.
struct Footprint {
  DWORD tlsIndex = LowestFreeTlsIndex();
  int handles = winsim_live_handles();
};

// A session's threads (its reader thread, the hook library's capture thread)
// end on their own within seconds of its Close.
bool ThreadsBackTo(int threads) {
  return Eventually([&] { return winsim_live_threads() == threads; }, 10000);
}

// What a session on the host's worker thread found wrong; empty when Open
// succeeded and the Write was answered.
struct SessionRun {
  const ConnectorApi *api;
  std::string failure;
};

// A host's worker thread: Open, a Write and the Read of its answer, Close.
DWORD WINAPI RunSession(LPVOID parameter) {
  SessionRun &run = *static_cast<SessionRun *>(parameter);
  if (run.api->Open(kKeyboardName) != 1) {
    run.failure = "Open failed with last error " + std::to_string(GetLastError());
  } else {
    run.failure = WriteAndReadAnswer(*run.api);
  }
  run.api->Close();
  return 0;
}

// One load of the connector and of the hook library beside it, with their
// unloads, optionally with a session on a thread of its own.
void LoadOnce(const std::string &directory, bool withSession) {
  const HMODULE hookLibrary = LoadLibraryA((directory + "TorvaKeyHook.dll").c_str());
  ASSERT_NE(hookLibrary, nullptr);
  FreeLibrary(hookLibrary);
  LoadedConnector connector(directory + "torvaConnector.dll");
  ASSERT_TRUE(connector.Loaded());
  if (!withSession) return;
  SessionRun run{&connector.api, {}};
  const HANDLE worker = CreateThread(nullptr, 0, &RunSession, &run, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  ASSERT_EQ(run.failure, "");
}

class ConnectorReload : public SimulatedMachine {};

TEST_F(ConnectorReload, SevenHundredLoadsWithSessionsLeaveNoTlsSlotOrHandleBehind) {
  // A session's Close takes 1310 ms, and a session about 1.6 s under Wine:
  // 70 sessions among 700 loads keep the run within two minutes.
  constexpr int kLoads = 700;
  constexpr int kSessionEvery = 10;
  ConnectorInstall install{HookLibrary::Real};
  ASSERT_TRUE(install.Loaded());
  install.Unload();
  const std::string &directory = install.Directory();
  ASSERT_NE(PlugTaughtKeyboard(), 0);

  const int threadsAtStart = winsim_live_threads();
  LoadOnce(directory, true);  // whatever the process sets up once, for good
  ASSERT_TRUE(ThreadsBackTo(threadsAtStart));
  const Footprint before;
  for (int load = 1; load <= kLoads; ++load) {
    LoadOnce(directory, load % kSessionEvery == 0);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "at load " << load;
      return;
    }
  }
  EXPECT_TRUE(ThreadsBackTo(threadsAtStart));
  const Footprint after;
  EXPECT_EQ(after.tlsIndex, before.tlsIndex);
  EXPECT_EQ(after.handles, before.handles);
}

}  // namespace
}  // namespace torva::test
