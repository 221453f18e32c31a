// The simulated machine of the Linux build (winsim's control API): the
// keyboards the host plugs, what they are taught, card swipes, sleep and
// wake, the DELAY setting and the debugger output. Each action prints one
// line saying what it did; card text is shown masked. Linux only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console.h"

namespace torva::host {

class Simulator {
 public:
  static constexpr unsigned kDefaultVendor = 0x05F9;
  static constexpr unsigned kDefaultProduct = 0x2030;
  static constexpr unsigned kDefaultReportLength = 9;

  explicit Simulator(Console &console) : console_(console) {}

  // A fresh machine: no devices, an empty registry and debugger capture.
  void Reset();

  // Plugs a keyboard that answers what it is taught and every other command
  // with its acknowledge byte alone. False when winsim refuses it.
  bool PlugKeyboard(unsigned vendor, unsigned product, unsigned reportLength);
  // Unplugs the keyboard plugged last. False when none is plugged.
  bool UnplugLast();
  // Teaches the keyboard plugged last to answer `command` with `reply`.
  bool Teach(const std::vector<unsigned char> &command, const std::vector<unsigned char> &reply);
  // Types `text` and Enter at a card reader's pace, through the installed
  // keyboard hooks.
  bool Swipe(const std::string &text);
  void Suspend();
  void Resume();
  // Sets DELAY (REG_DWORD, milliseconds) under SOFTWARE\opos_common\torva.
  bool SetDelay(unsigned milliseconds);
  // Prints what went to the debugger since the last call.
  void PrintDebugOutput();
  // One line per plugged keyboard, for `status`.
  std::vector<std::string> Describe() const;

 private:
  struct Keyboard {
    int id;
    unsigned vendor;
    unsigned product;
    unsigned reportLength;
  };
  static std::string Name(const Keyboard &keyboard);

  Console &console_;
  std::vector<Keyboard> plugged_;
  size_t debugShown_ = 0;
};

}  // namespace torva::host
