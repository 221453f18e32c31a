#!/usr/bin/env python3
"""simulated_host.py - a point-of-sale host on the simulator, with ctypes.

Loads libwinsim.so and libtorvaConnector.so from one directory and runs a
session on a simulated keyboard: Register, Open, Write a command and Read the
answer, a Read of a card swipe, the keyboard unplugged and plugged in again,
Close. Each result is checked; the exit code is 0 when all went as expected.

    python3 simulated_host.py <prefix>/lib/libtorvaConnector.so
"""
import ctypes
import os
import sys
import threading

KEYBOARD_NAME = b"TORVA\\05F9\\2030"
COMMAND = bytes([0x02]) + b"STATUS" + bytes([0x03])
ANSWER = bytes([0x06]) + b"READY"  # the acknowledge byte, then data
SWIPE_TYPED = b"%B4111111111111111^TEST/CARD^2912101?\n;4111111111111111=2912101?\n"
SWIPE_READ = b"%B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?"

# Results and last errors of include/torva/connector.h.
TORVA_NOT_OPEN = -1
TORVA_ERROR_NONE = 0
TORVA_ERROR_DEVICE_NOT_CONNECTED = 1167
TORVA_DEVICE_LOST, TORVA_DEVICE_BACK = 0, 1

# int callback(int state, int arg), the plain C convention.
AttachCallback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int)


def load_libraries(connector_path):
    """winsim first, its symbols global: it is the platform under the
    connector and under the hook library that the connector loads itself."""
    directory = os.path.dirname(os.path.abspath(connector_path))
    winsim = ctypes.CDLL(os.path.join(directory, "libwinsim.so"), mode=ctypes.RTLD_GLOBAL)
    connector = ctypes.CDLL(connector_path)

    winsim.winsim_keyboard_plug.argtypes = [ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    winsim.winsim_keyboard_reply.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.c_char_p,
                                             ctypes.c_uint]
    winsim.winsim_unplug.argtypes = [ctypes.c_int]
    winsim.winsim_type_keys.argtypes = [ctypes.c_char_p]
    winsim.GetLastError.argtypes = []
    winsim.GetLastError.restype = ctypes.c_uint32

    connector.Register.argtypes = [AttachCallback]
    connector.Register.restype = ctypes.c_ubyte  # a one-byte boolean
    connector.Open.argtypes = [ctypes.c_char_p]
    connector.Close.argtypes = []
    connector.Write.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    connector.Read.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint]
    return winsim, connector


class Host:
    def __init__(self, winsim, connector):
        self.winsim = winsim
        self.connector = connector
        self.failures = 0
        self.keyboard_lost = threading.Event()
        self.keyboard_back = threading.Event()
        # Kept for as long as the connector may call it: a ctypes callback
        # object that Python collects leaves the connector calling freed code.
        self.callback = AttachCallback(self.on_attach_change)

    def on_attach_change(self, state, arg):
        """On the connector's monitor thread: note the change and return."""
        if state == TORVA_DEVICE_LOST:
            self.keyboard_lost.set()
        elif state == TORVA_DEVICE_BACK:
            self.keyboard_back.set()
        return 0

    def check(self, what, holds):
        print("%-4s %s" % ("ok" if holds else "FAIL", what))
        if not holds:
            self.failures += 1

    def check_call(self, call, result, expected_result, expected_error=TORVA_ERROR_NONE):
        """The last error is read right after the call, on the same thread."""
        last_error = self.winsim.GetLastError()
        self.check("%-40s -> %4d, last error %u" % (call, result, last_error),
                   result == expected_result and last_error == expected_error)

    def plug_keyboard(self):
        """Vendor 0x05F9, product 0x2030, 9-byte feature reports, taught its
        answer to COMMAND."""
        keyboard = self.winsim.winsim_keyboard_plug(0x05F9, 0x2030, 9)
        self.winsim.winsim_keyboard_reply(keyboard, COMMAND, len(COMMAND), ANSWER, len(ANSWER))
        return keyboard

    def write_command_and_read_answer(self):
        self.check_call("Write(command)", self.connector.Write(COMMAND, len(COMMAND), 0), len(COMMAND))
        buffer = ctypes.create_string_buffer(2048)  # 2048 bytes always suffice
        received = self.connector.Read(buffer, len(buffer), 2000)
        self.check_call("Read(2048, 2000 ms): the answer", received, len(ANSWER))
        self.check("the answer is 06 'READY'", buffer.raw[:received] == ANSWER)

    def read_swipe(self):
        # The hook captures only while a Read waits: the card comes a moment
        # after the Read has begun, as a cashier's would.
        card_reader = threading.Timer(0.5, self.winsim.winsim_type_keys, args=(SWIPE_TYPED,))
        card_reader.start()
        buffer = ctypes.create_string_buffer(2048)
        received = self.connector.Read(buffer, len(buffer), 10000)
        self.check_call("Read(2048, 10 s): a card swipe", received, len(SWIPE_READ))
        card_reader.join()
        self.check("the swipe's two tracks, without Enter", buffer.raw[:received] == SWIPE_READ)

    def unplug_and_replug(self, keyboard):
        self.winsim.winsim_unplug(keyboard)
        self.check("callback with state 0 (keyboard lost)", self.keyboard_lost.wait(5))
        buffer = ctypes.create_string_buffer(2048)
        self.check_call("Read while the keyboard is away", self.connector.Read(buffer, len(buffer), 100),
                        TORVA_NOT_OPEN, TORVA_ERROR_DEVICE_NOT_CONNECTED)
        self.plug_keyboard()  # a new simulated device with the same IDs
        self.check("callback with state 1 (keyboard back)", self.keyboard_back.wait(5))
        self.write_command_and_read_answer()

    def run(self):
        keyboard = self.plug_keyboard()
        self.check("simulated keyboard plugged", keyboard > 0)
        self.check_call("Register(callback)", self.connector.Register(self.callback), 1)
        self.check_call("Open(%s)" % KEYBOARD_NAME.decode(), self.connector.Open(KEYBOARD_NAME), 1)
        self.write_command_and_read_answer()
        self.read_swipe()
        self.unplug_and_replug(keyboard)
        self.check("Close: nonzero (at least 1310 ms)", self.connector.Close() != 0)
        return self.failures


def main():
    if len(sys.argv) != 2:
        print("usage: simulated_host.py <path of libtorvaConnector.so>", file=sys.stderr)
        return 2
    winsim, connector = load_libraries(sys.argv[1])
    failures = Host(winsim, connector).run()
    print("all as expected" if failures == 0 else "%d unexpected results" % failures)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
