/* A host built the way an MSVC project builds one: the MSVC target, linked
 * by an MSVC-style linker against the package's torvaConnector.lib (on x86
 * with SafeSEH on, Visual Studio's default there). It carries no C runtime:
 * the few system calls it makes come from kernel32.lib, made beside it.
 * Under Wine, with no keyboard present, it checks that the imports reach the
 * DLL: Open of a malformed name and of an absent keyboard fail with their
 * last errors, Close without a session fails. Exits 0 when each call gave
 * what it should, else the number of the first step that did not. */
#include "torva/connector.h"

#define HOST_API __declspec(dllimport) __stdcall

typedef void *Handle;
HOST_API unsigned long GetLastError(void);
HOST_API Handle GetStdHandle(unsigned long which);
HOST_API int WriteFile(Handle file, const void *data, unsigned long length, unsigned long *written, void *overlapped);
HOST_API __declspec(noreturn) void ExitProcess(unsigned int code);

static void Say(const char *text) {
  unsigned long length = 0;
  unsigned long written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static int Expect(int result, int expected, unsigned long lastError, unsigned long expectedError) {
  return result == expected && lastError == expectedError;
}

void __cdecl HostMain(void) {
  int result;
  result = Open("no keyboard");
  if (!Expect(result, TORVA_FAILED, GetLastError(), TORVA_ERROR_MALFORMED_NAME)) {
    Say("Open of a malformed name did not fail with 123\n");
    ExitProcess(1);
  }
  result = Open("TORVA\\05F9\\2030");
  if (!Expect(result, TORVA_FAILED, GetLastError(), TORVA_ERROR_DEVICE_NOT_CONNECTED)) {
    Say("Open without a keyboard did not fail with 1167\n");
    ExitProcess(2);
  }
  result = Close();
  if (!Expect(result, TORVA_FAILED, GetLastError(), TORVA_ERROR_NOT_OPEN)) {
    Say("Close without a session did not fail with 6\n");
    ExitProcess(3);
  }
  Say("torvaConnector.lib: Open, Close and their last errors reached the DLL\n");
  ExitProcess(0);
}
