/*
 * simulated_host.c - a small point-of-sale host on the simulator.
 *
 * It loads libtorvaConnector.so by its path, as a host loads
 * torvaConnector.dll, and runs one session on a simulated keyboard:
 * Register, Open, Write a command and Read the answer, a Read ended by
 * Interrupt, a Read of a card swipe, the keyboard unplugged and plugged in
 * again, Close. Each result is checked; the exit code is 0 when all went as
 * expected.
 *
 *   cc -std=c11 simulated_host.c -I<prefix>/include -L<prefix>/lib -Wl,-rpath,<prefix>/lib \
 *      -lwinsim -lpthread -ldl -o simulated_host
 *   ./simulated_host <prefix>/lib/libtorvaConnector.so
 *
 * Without an argument the connector is looked for beside this program.
 */
#define _POSIX_C_SOURCE 200809L /* readlink, nanosleep */

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "torva/connector.h"
#include "winsim/control.h"
#include "winsim/windows.h" /* GetLastError: the calling thread's last error */

/* ---- the connector's exports, resolved by name ------------------------ */

typedef int(TORVA_CALL *OpenFunction)(const char *deviceName);
typedef int(TORVA_CALL *CloseFunction)(void);
typedef int(TORVA_CALL *WriteFunction)(const void *data, int length, int ignored);
typedef int(TORVA_CALL *ReadFunction)(void *buffer, int capacity, unsigned timeoutMs);
typedef int(TORVA_CALL *InterruptFunction)(int code);
typedef unsigned char(TORVA_CALL *RegisterFunction)(TorvaAttachCallback callback);

typedef struct Connector {
  void *library;
  OpenFunction Open;
  CloseFunction Close;
  WriteFunction Write;
  ReadFunction Read;
  InterruptFunction Interrupt;
  RegisterFunction Register;
} Connector;

static int load_connector(Connector *connector, const char *path) {
  memset(connector, 0, sizeof *connector);
  connector->library = dlopen(path, RTLD_NOW);
  if (connector->library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 0;
  }
  connector->Open = (OpenFunction)dlsym(connector->library, "Open");
  connector->Close = (CloseFunction)dlsym(connector->library, "Close");
  connector->Write = (WriteFunction)dlsym(connector->library, "Write");
  connector->Read = (ReadFunction)dlsym(connector->library, "Read");
  connector->Interrupt = (InterruptFunction)dlsym(connector->library, "Interrupt");
  connector->Register = (RegisterFunction)dlsym(connector->library, "Register");
  if (!connector->Open || !connector->Close || !connector->Write || !connector->Read || !connector->Interrupt ||
      !connector->Register) {
    fprintf(stderr, "%s lacks an export\n", path);
    dlclose(connector->library);
    return 0;
  }
  return 1;
}

/* The connector beside this program, when no path is given. */
static void default_connector_path(char *path, size_t size) {
  static const char fileName[] = "libtorvaConnector.so";
  const ssize_t length = readlink("/proc/self/exe", path, size - 1);
  path[length > 0 ? length : 0] = '\0';
  char *slash = strrchr(path, '/');
  if (slash == NULL || (size_t)(slash + 1 - path) + sizeof fileName > size) {
    snprintf(path, size, "./%s", fileName);
    return;
  }
  memcpy(slash + 1, fileName, sizeof fileName);
}

/* ---- checking results ------------------------------------------------- */

static int failures = 0;

/* One call's outcome: its result and the last error it left (read with
 * GetLastError right after the call, on the same thread), against what was
 * expected. */
static void check_call(const char *call, int result, unsigned lastError, int expectedResult, unsigned expectedError) {
  const int asExpected = result == expectedResult && lastError == expectedError;
  printf("%-4s %-44s -> %4d, last error %u\n", asExpected ? "ok" : "FAIL", call, result, lastError);
  if (!asExpected) {
    printf("     expected %d, last error %u\n", expectedResult, expectedError);
    ++failures;
  }
}

static void check(const char *what, int holds) {
  printf("%-4s %s\n", holds ? "ok" : "FAIL", what);
  if (!holds) ++failures;
}

static void sleep_ms(unsigned milliseconds) {
  struct timespec pause = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

/* ---- the attach callback ---------------------------------------------- */

/* The callback runs on the connector's monitor thread: it only counts, and
 * the host's own thread acts on the counts. */
static atomic_int keyboard_lost = 0;
static atomic_int keyboard_back = 0;

static int TORVA_CALL on_attach_change(int state, int arg) {
  (void)arg; /* always 0 */
  if (state == TORVA_DEVICE_LOST) atomic_fetch_add(&keyboard_lost, 1);
  if (state == TORVA_DEVICE_BACK) atomic_fetch_add(&keyboard_back, 1);
  return 0;
}

/* Waits up to `timeoutMs` for `counter` to reach `value`. */
static int wait_for_count(atomic_int *counter, int value, unsigned timeoutMs) {
  for (unsigned waited = 0; atomic_load(counter) < value && waited < timeoutMs; waited += 10) sleep_ms(10);
  return atomic_load(counter) >= value;
}

/* ---- helper threads: a cashier's cancel and a card reader ------------- */

/* Interrupt(1) ends a Read that waits. One that comes before the Read has
 * started waiting is lost (each Read resets the interrupt event first), so
 * this repeats it until the Read has returned. */
typedef struct Interrupter {
  const Connector *connector;
  atomic_int readReturned;
} Interrupter;

static void *interrupt_until_read_returns(void *argument) {
  Interrupter *interrupter = argument;
  while (!atomic_load(&interrupter->readReturned)) {
    sleep_ms(100);
    interrupter->connector->Interrupt(TORVA_INTERRUPT_READ);
  }
  return NULL;
}

/* A card swipe as the keyboard's reader types it: two tracks, each ended by
 * Enter. The hook library delivers the tracks back to back, without the
 * Enter keys. */
static const char swipe_typed[] = "%B4111111111111111^TEST/CARD^2912101?\n;4111111111111111=2912101?\n";
static const char swipe_read[] = "%B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?";

/* The hook captures only while a Read waits: the swipe comes a moment after
 * the Read has begun, as a cashier's would. */
static void *swipe_card_soon(void *unused) {
  (void)unused;
  sleep_ms(500);
  winsim_type_keys(swipe_typed);
  return NULL;
}

/* ---- the session ------------------------------------------------------ */

static const char keyboard_name[] = "TORVA\\05F9\\2030";
static const unsigned char command[] = {0x02, 'S', 'T', 'A', 'T', 'U', 'S', 0x03};
static const unsigned char answer[] = {0x06, 'R', 'E', 'A', 'D', 'Y'}; /* acknowledge byte, then data */

/* Plugs in the simulated keyboard (vendor 0x05F9, product 0x2030, 9-byte
 * feature reports) and teaches it its answer to `command`. */
static int plug_keyboard(void) {
  const int keyboard = winsim_keyboard_plug(0x05F9, 0x2030, 9);
  winsim_keyboard_reply(keyboard, command, sizeof command, answer, sizeof answer);
  return keyboard;
}

static void write_command_and_read_answer(const Connector *connector) {
  const int written = connector->Write(command, (int)sizeof command, 0);
  check_call("Write(command)", written, GetLastError(), (int)sizeof command, TORVA_ERROR_NONE);

  unsigned char buffer[2048]; /* 2048 bytes always suffice */
  const int received = connector->Read(buffer, (int)sizeof buffer, 2000);
  check_call("Read(2048, 2000 ms): the answer", received, GetLastError(), (int)sizeof answer, TORVA_ERROR_NONE);
  check("the answer is 06 'READY'", received == (int)sizeof answer && memcmp(buffer, answer, sizeof answer) == 0);
}

static void interrupted_read(const Connector *connector) {
  Interrupter interrupter = {connector, 0};
  pthread_t thread;
  pthread_create(&thread, NULL, interrupt_until_read_returns, &interrupter);
  unsigned char buffer[2048];
  const int result = connector->Read(buffer, (int)sizeof buffer, 10000);
  const unsigned reason = GetLastError();
  atomic_store(&interrupter.readReturned, 1);
  pthread_join(thread, NULL);
  check_call("Read(2048, 10 s) ended by Interrupt(1)", result, reason, TORVA_INTERRUPTED, TORVA_ERROR_INTERRUPTED);
}

static void swipe_read_whole(const Connector *connector) {
  pthread_t reader;
  pthread_create(&reader, NULL, swipe_card_soon, NULL);
  char buffer[2048];
  const int received = connector->Read(buffer, (int)sizeof buffer, 10000);
  const unsigned reason = GetLastError();
  pthread_join(reader, NULL);
  const int expected = (int)strlen(swipe_read);
  check_call("Read(2048, 10 s): a card swipe", received, reason, expected, TORVA_ERROR_NONE);
  check("the swipe's two tracks, without Enter",
        received == expected && memcmp(buffer, swipe_read, strlen(swipe_read)) == 0);
}

/* The keyboard goes away and comes back: the callback hears state 0, then 1;
 * in between, Read and Write say that the keyboard is not connected. */
static void unplug_and_replug(const Connector *connector, int keyboard) {
  winsim_unplug(keyboard);
  check("callback with state 0 (keyboard lost)", wait_for_count(&keyboard_lost, 1, 5000));
  unsigned char buffer[2048];
  const int received = connector->Read(buffer, (int)sizeof buffer, 100);
  check_call("Read while the keyboard is away", received, GetLastError(), TORVA_NOT_OPEN,
             TORVA_ERROR_DEVICE_NOT_CONNECTED);
  const int written = connector->Write(command, (int)sizeof command, 0);
  check_call("Write while the keyboard is away", written, GetLastError(), TORVA_NOT_OPEN,
             TORVA_ERROR_DEVICE_NOT_CONNECTED);

  plug_keyboard(); /* a new simulated device with the same IDs */
  check("callback with state 1 (keyboard back)", wait_for_count(&keyboard_back, 1, 5000));
  write_command_and_read_answer(connector);
}

int main(int argc, char **argv) {
  char path[PATH_MAX];
  if (argc > 1) {
    snprintf(path, sizeof path, "%s", argv[1]);
  } else {
    default_connector_path(path, sizeof path);
  }
  Connector connector;
  if (!load_connector(&connector, path)) return 1;

  const int keyboard = plug_keyboard();
  check("simulated keyboard plugged", keyboard > 0);

  /* Register before Open: its callback lasts until Close. */
  const unsigned char registered = connector.Register(on_attach_change);
  check_call("Register(on_attach_change)", registered, GetLastError(), 1, TORVA_ERROR_NONE);
  const int opened = connector.Open(keyboard_name);
  check_call("Open(\"TORVA\\05F9\\2030\")", opened, GetLastError(), 1, TORVA_ERROR_NONE);
  const int reopened = connector.Open(keyboard_name);
  check_call("Open while open: refused", reopened, GetLastError(), 0, TORVA_ERROR_ALREADY_OPEN);

  write_command_and_read_answer(&connector);
  interrupted_read(&connector);
  swipe_read_whole(&connector);
  unplug_and_replug(&connector, keyboard);

  /* Close ends the session (it takes at least 1310 ms); a second Close finds
   * no session. Then the library may be unloaded. */
  const int closed = connector.Close();
  check_call("Close: nonzero", closed != 0, GetLastError(), 1, TORVA_ERROR_NONE);
  const int closedAgain = connector.Close();
  check_call("Close again", closedAgain, GetLastError(), 0, TORVA_ERROR_NOT_OPEN);
  dlclose(connector.library);

  if (failures != 0) {
    printf("%d unexpected results\n", failures);
    return 1;
  }
  printf("all as expected\n");
  return 0;
}
