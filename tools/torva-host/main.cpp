// torva-host: a diagnostic host for torvaConnector.
//
// Loads the connector the way a point-of-sale host does (by its full path,
// from the directory of this program), registers for attach/detach events,
// opens the keyboard, writes a command, reads the answer, shows an interrupted
// read, waits for a card swipe and closes. On Linux it runs against a
// simulated keyboard that winsim plugs in first and swipes a test card on;
// on Windows against the real keyboard. Card data is never shown in the
// clear: only its length and its field structure.
//
//   torva-host [--name NAME] [--command HEX] [--timeout MS] [--swipe-timeout MS]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc_address.h"
#include "platform/win32.h"
#include "torva/connector.h"

#ifndef _WIN32
#include "winsim/control.h"
#endif

namespace {

struct Options {
  std::string name = "TORVA\\05F9\\2030";
  std::vector<unsigned char> command = {0x02, 'S', 'T', 'A', 'T', 'U', 'S', 0x03};
  unsigned timeoutMs = 2000;
  unsigned swipeTimeoutMs = 10000;
};

struct Connector {
  HMODULE module = nullptr;
  int(TORVA_CALL *Open)(const char *) = nullptr;
  int(TORVA_CALL *Close)() = nullptr;
  int(TORVA_CALL *Write)(const void *, int, int) = nullptr;
  int(TORVA_CALL *Read)(void *, int, unsigned) = nullptr;
  int(TORVA_CALL *Interrupt)(int) = nullptr;
  unsigned char(TORVA_CALL *Register)(TorvaAttachCallback) = nullptr;
};

void Usage() {
  std::puts(
      "usage: torva-host [--name NAME] [--command HEX] [--timeout MS] [--swipe-timeout MS]\n"
      "  --name NAME           device name (default TORVA\\05F9\\2030)\n"
      "  --command HEX         command bytes to write, e.g. 0253544154555303\n"
      "  --timeout MS          timeout of the answer's read (default 2000)\n"
      "  --swipe-timeout MS    how long to wait for a card swipe (default 10000)");
}

bool ParseHex(const char *text, std::vector<unsigned char> &bytes) {
  bytes.clear();
  const size_t length = std::strlen(text);
  if (length % 2 != 0) return false;
  for (size_t i = 0; i < length; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char *end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    if (*end != 0) return false;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

bool ParseOptions(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--name" && hasValue) {
      options.name = argv[++i];
    } else if (argument == "--command" && hasValue) {
      if (!ParseHex(argv[++i], options.command)) return false;
    } else if (argument == "--timeout" && hasValue) {
      options.timeoutMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--swipe-timeout" && hasValue) {
      options.swipeTimeoutMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return false;
    }
  }
  return true;
}

std::string ProgramDirectory() {
  char path[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string directory(path, length);
  directory.resize(directory.find_last_of("\\/") + 1);
  return directory;
}

bool LoadConnector(Connector &connector) {
  const std::string path = ProgramDirectory() + "torvaConnector.dll";
  connector.module = LoadLibraryA(path.c_str());
  if (connector.module == nullptr) {
    std::printf("cannot load %s\n", path.c_str());
    return false;
  }
  using torva::LookupProc;
  connector.Open = LookupProc<decltype(connector.Open)>(connector.module, "Open");
  connector.Close = LookupProc<decltype(connector.Close)>(connector.module, "Close");
  connector.Write = LookupProc<decltype(connector.Write)>(connector.module, "Write");
  connector.Read = LookupProc<decltype(connector.Read)>(connector.module, "Read");
  connector.Interrupt = LookupProc<decltype(connector.Interrupt)>(connector.module, "Interrupt");
  connector.Register = LookupProc<decltype(connector.Register)>(connector.module, "Register");
  return connector.Open && connector.Close && connector.Write && connector.Read && connector.Interrupt &&
         connector.Register;
}

// Card data with every character but the track sentinels and field
// separators masked.
std::string MaskedCardData(const unsigned char *bytes, int count) {
  std::string masked;
  for (int i = 0; i < count; ++i) {
    const char c = static_cast<char>(bytes[i]);
    masked += std::strchr("%;^=?", c) != nullptr && c != 0 ? c : '*';
  }
  return masked;
}

void PrintBytes(const char *label, const unsigned char *bytes, int count) {
  std::printf("%s", label);
  for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
  std::printf("\n");
}

const char *ReadResultText(int result) {
  switch (result) {
    case 0:
      return "nothing arrived";
    case TORVA_NOT_OPEN:
      return "not open";
    case TORVA_HOOK_SETUP_FAILED:
      return "hook installation failed";
    case TORVA_HOOK_REMOVE_FAILED:
      return "hook removal failed";
    case TORVA_INTERRUPTED:
      return "interrupted";
    default:
      return result > 0 ? "bytes" : "unknown code";
  }
}

int TORVA_CALL OnAttachChange(int state, int /*arg*/) {
  std::printf("event: keyboard %s\n", state == TORVA_DEVICE_BACK ? "attached" : "detached");
  std::fflush(stdout);
  return 0;
}

#ifndef _WIN32
// A simulated keyboard for the session: it answers the host's command with a
// short data answer in its framing, and every other command with its
// acknowledge byte.
void PlugSimulatedKeyboard(const Options &options) {
  winsim_reset();
  const unsigned vendor = 0x5F9;
  const unsigned product = 0x2030;
  const int keyboard = winsim_keyboard_plug(vendor, product, 9);
  const unsigned char reply[] = {0x06, 'R', 'E', 'A', 'D', 'Y'};
  winsim_keyboard_reply(keyboard, options.command.data(), static_cast<unsigned>(options.command.size()), reply,
                        sizeof reply);
  std::printf("simulated keyboard plugged: vendor %04X product %04X, 9-byte reports (device %d)\n", vendor, product,
              keyboard);
}
#endif

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
#ifndef _WIN32
  PlugSimulatedKeyboard(options);
#endif
  Connector connector;
  if (!LoadConnector(connector)) return 1;

  std::printf("Register -> %d\n", connector.Register(&OnAttachChange));
  const int opened = connector.Open(options.name.c_str());
  std::printf("Open(\"%s\") -> %d\n", options.name.c_str(), opened);
  if (!opened) {
    std::printf("Close -> %d\n", connector.Close());
    FreeLibrary(connector.module);
    return 1;
  }

  PrintBytes("Write:", options.command.data(), static_cast<int>(options.command.size()));
  std::printf("Write -> %d\n", connector.Write(options.command.data(), static_cast<int>(options.command.size()), 0));

  unsigned char answer[2048];
  const int received = connector.Read(answer, sizeof answer, options.timeoutMs);
  std::printf("Read(timeout %u ms) -> %d (%s)\n", options.timeoutMs, received, ReadResultText(received));
  if (received > 0) PrintBytes("  answer:", answer, received);

  std::atomic<bool> reading{true};
  std::thread interrupter([&] {
    Sleep(200);
    if (reading) std::printf("Interrupt(1) -> %d\n", connector.Interrupt(1));
  });
  const int interrupted = connector.Read(answer, sizeof answer, 10000);
  reading = false;
  interrupter.join();
  std::printf("Read(timeout 10000 ms) -> %d (%s)\n", interrupted, ReadResultText(interrupted));

  std::printf("swipe a card (%u ms)...\n", options.swipeTimeoutMs);
  std::fflush(stdout);
#ifndef _WIN32
  std::thread cardReader([] {
    Sleep(300);
    winsim_type_keys("%B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?\n");
  });
#endif
  const int swiped = connector.Read(answer, sizeof answer, options.swipeTimeoutMs);
#ifndef _WIN32
  cardReader.join();
#endif
  std::printf("Read(timeout %u ms) -> %d (%s)\n", options.swipeTimeoutMs, swiped, ReadResultText(swiped));
  if (swiped > 0) std::printf("  card data: %s\n", MaskedCardData(answer, swiped).c_str());

  std::printf("Close -> %d\n", connector.Close());
  FreeLibrary(connector.module);
  return 0;
}
