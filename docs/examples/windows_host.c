/*
 * windows_host.c - a 32-bit Windows host that loads torvaConnector.dll at
 * run time.
 *
 * It loads the DLL by its full path from the program's own directory (where
 * TorvaKeyHook.dll lies beside it), resolves the exports by name and runs one
 * session: Open, Write a command, Read the answer, Close. Build it as a
 * 32-bit program, with the package's include directory:
 *
 *   cl /W4 /I include windows_host.c                          (x86 tools)
 *   i686-w64-mingw32-gcc -Wall -Wextra -I include windows_host.c -o windows_host.exe
 *
 *   windows_host.exe [device name]
 *
 * Exit code 0 when the keyboard answered, 1 when the DLL could not be
 * loaded, 2 when Open failed, 3 when no answer came.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "torva/connector.h"

typedef int(TORVA_CALL *OpenFunction)(const char *deviceName);
typedef int(TORVA_CALL *CloseFunction)(void);
typedef int(TORVA_CALL *WriteFunction)(const void *data, int length, int ignored);
typedef int(TORVA_CALL *ReadFunction)(void *buffer, int capacity, unsigned timeoutMs);

/* GetProcAddress gives a generic FARPROC; the detour through void (*)(void)
 * tells the compiler that the conversion is meant. */
#define RESOLVE(type, module, name) ((type)(void (*)(void))GetProcAddress((module), (name)))

/* Loads `fileName` from the directory of this program, by its full path, so
 * that no other copy on the search path is taken. */
static HMODULE load_beside_program(const char *fileName) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return NULL;
  char *slash = strrchr(path, '\\');
  const size_t nameSize = strlen(fileName) + 1;
  if (slash == NULL || (size_t)(slash + 1 - path) + nameSize > sizeof path) return NULL;
  memcpy(slash + 1, fileName, nameSize);
  return LoadLibraryA(path);
}

/* The exports this host uses. */
typedef struct Connector {
  HMODULE module;
  OpenFunction Open;
  CloseFunction Close;
  WriteFunction Write;
  ReadFunction Read;
} Connector;

static int load_connector(Connector *connector) {
  connector->module = load_beside_program("torvaConnector.dll");
  if (connector->module == NULL) {
    printf("cannot load torvaConnector.dll: error %lu\n", (unsigned long)GetLastError());
    return 0;
  }
  connector->Open = RESOLVE(OpenFunction, connector->module, "Open");
  connector->Close = RESOLVE(CloseFunction, connector->module, "Close");
  connector->Write = RESOLVE(WriteFunction, connector->module, "Write");
  connector->Read = RESOLVE(ReadFunction, connector->module, "Read");
  if (!connector->Open || !connector->Close || !connector->Write || !connector->Read) {
    printf("torvaConnector.dll lacks an export\n");
    FreeLibrary(connector->module);
    return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  const char *name = argc > 1 ? argv[1] : "TORVA\\05F9\\2030";
  Connector connector;
  if (!load_connector(&connector)) return 1;

  if (!connector.Open(name)) {
    /* 1167: no such keyboard plugged in; 126: TorvaKeyHook.dll missing. */
    const DWORD reason = GetLastError();
    printf("Open(\"%s\") failed: last error %lu\n", name, (unsigned long)reason);
    connector.Close(); /* releases what the failed Open left */
    FreeLibrary(connector.module);
    return 2;
  }

  const unsigned char command[] = {0x02, 'S', 'T', 'A', 'T', 'U', 'S', 0x03};
  const int written = connector.Write(command, (int)sizeof command, 0);
  printf("Write -> %d\n", written);

  unsigned char answer[2048]; /* 2048 bytes always suffice */
  const int received = connector.Read(answer, (int)sizeof answer, 2000);
  const DWORD reason = GetLastError();
  printf("Read -> %d, last error %lu\n", received, (unsigned long)reason);
  for (int i = 0; i < received; ++i) printf("%02X%s", answer[i], i + 1 < received ? " " : "\n");

  connector.Close(); /* at least 1.3 s: it stops the connector's monitor thread */
  FreeLibrary(connector.module);
  return received > 0 ? 0 : 3;
}
