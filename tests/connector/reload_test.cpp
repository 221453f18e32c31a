// A host that loads the connector for each transaction and unloads it after:
// every load must give back all it took, or the host runs out of TLS slots
// or handles within a day. Loads and unloads the connector (and, through
// Open, its monitor thread and the hook library) many times and checks that
// the process's handle count and its lowest free TLS index stay flat.
// Windows only: the runtime's per-load records are a property of the DLL.
#include <gtest/gtest.h>

#include <string>

#include "platform/proc_address.h"
#include "support/connector_install.h"

namespace torva::test {
namespace {

// The lowest TLS index free now: what TlsAlloc hands out next.
DWORD LowestFreeTlsIndex() {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

// The process's handle count where the system keeps one; Wine's is always 0,
// but Wine hands out the lowest free handle value, so there the value of a
// new handle grows with every handle left open.
DWORD HandleFootprint() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  const HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(probe);
  return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(probe));
}

struct Footprint {
  DWORD tlsIndex = LowestFreeTlsIndex();
  DWORD handles = HandleFootprint();
};

using OpenFunction = int(TORVA_CALL *)(const char *);
using ReadFunction = int(TORVA_CALL *)(void *, int, unsigned);
using CloseFunction = int(TORVA_CALL *)();

struct Session {
  OpenFunction open;
  ReadFunction read;
  CloseFunction close;
};

// A host's worker thread: Open (of a keyboard that is absent here: the
// monitor thread and its window still run from Open to Close), a Read and a
// Close.
DWORD WINAPI RunSession(LPVOID parameter) {
  const Session &session = *static_cast<const Session *>(parameter);
  session.open("TORVA\\05F9\\2030");
  char buffer[16];
  session.read(buffer, sizeof buffer, 0);
  session.close();
  return 0;
}

// One load of the connector and of the hook library beside it, with their
// unloads, optionally with a session on a thread of its own.
void LoadOnce(const std::string &directory, bool withSession) {
  const HMODULE hookLibrary = LoadLibraryA((directory + "TorvaKeyHook.dll").c_str());
  ASSERT_NE(hookLibrary, nullptr);
  FreeLibrary(hookLibrary);
  const HMODULE module = LoadLibraryA((directory + "torvaConnector.dll").c_str());
  ASSERT_NE(module, nullptr);
  if (withSession) {
    const Session session{LookupProc<OpenFunction>(module, "Open"), LookupProc<ReadFunction>(module, "Read"),
                          LookupProc<CloseFunction>(module, "Close")};
    HANDLE worker = CreateThread(nullptr, 0, &RunSession, const_cast<Session *>(&session), 0, nullptr);
    EXPECT_NE(worker, nullptr);
    if (worker != nullptr) {
      WaitForSingleObject(worker, INFINITE);
      CloseHandle(worker);
    }
  }
  FreeLibrary(module);
}

TEST(ConnectorReload, TwoThousandLoadsLeaveNoTlsSlotOrHandleBehind) {
  constexpr int kLoads = 2000;
  // A session's Close takes 1310 ms, so sessions come every 200th load.
  constexpr int kSessionEvery = 200;
  ConnectorInstall install{HookLibrary::Real};
  ASSERT_TRUE(install.Loaded());
  install.Unload();
  const std::string &directory = install.Directory();

  LoadOnce(directory, true);  // whatever the process sets up once, for good
  const Footprint before;
  for (int load = 1; load <= kLoads; ++load) {
    LoadOnce(directory, load % kSessionEvery == 0);
    if (HasFatalFailure()) return;
  }
  const Footprint after;
  EXPECT_EQ(after.tlsIndex, before.tlsIndex);
  EXPECT_EQ(after.handles, before.handles);
}

}  // namespace
}  // namespace torva::test
