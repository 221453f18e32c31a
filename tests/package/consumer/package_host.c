/* A host as an integrator writes it against the package: plain C, the
 * connector linked at build time, a simulated keyboard from winsim. It opens
 * the keyboard, sends one command, reads the answer and closes; the Open and
 * the Read need the hook library to sit beside the connector. Exits 0 when
 * every step gave what it should. */
#include <stdio.h>
#include <string.h>

#include "torva/connector.h"
#include "winsim/control.h"
#include "winsim/windows.h"

static int Failed(const char *step, int result) {
  printf("%s -> %d (last error %lu)\n", step, result, (unsigned long)GetLastError());
  return 1;
}

int main(void) {
  static const unsigned char command[] = {0x02, 'S', 'T', 'A', 'T', 'U', 'S', 0x03};
  static const unsigned char reply[] = {0x06, 'R', 'E', 'A', 'D', 'Y'};
  unsigned char answer[64];
  int keyboard, result;

  keyboard = winsim_keyboard_plug(0x05F9, 0x2030, 9);
  if (keyboard == 0) return Failed("winsim_keyboard_plug", keyboard);
  winsim_keyboard_reply(keyboard, command, sizeof command, reply, sizeof reply);

  result = Open("TORVA\\05F9\\2030");
  if (result != TORVA_OK) return Failed("Open", result);
  result = Write(command, (int)sizeof command, 0);
  if (result != (int)sizeof command) return Failed("Write", result);
  result = Read(answer, (int)sizeof answer, 5000);
  if (result != (int)sizeof reply || memcmp(answer, reply, sizeof reply) != 0) return Failed("Read", result);
  result = Close();
  if (result != TORVA_OK) return Failed("Close", result);

  printf("torvaConnector %s: Open, Write, Read and Close as expected\n", TORVA_CONNECTOR_VERSION);
  return 0;
}
