// The command model of a simulated keyboard: it gathers the feature reports
// it is sent into commands and answers each command with the reply it was
// taught, or with its acknowledge byte alone, framed the way the keyboard
// frames answers (see winsim_keyboard_plug in winsim/control.h).
#pragma once

#include <cstddef>
#include <vector>

#include "winsim/windows.h"

namespace winsim::core {

using Report = std::vector<BYTE>;

class KeyboardModel {
 public:
  // Product 0x2030 ends its answers with an all-zero report, every other
  // product with an end report (its end byte followed by zeros). Product
  // 0x640 acknowledges with 0x60 and ends with 0xE0, the others use 0x06 and
  // 0x15. `reportLength` counts the report-ID byte and is at least 2.
  KeyboardModel(USHORT productId, USHORT reportLength);

  // From now on `command` is answered with `reply` (a later teaching of the
  // same command replaces it). Trailing 0x00 bytes of the command do not
  // count, since the framing cannot carry them.
  void Teach(const BYTE *command, size_t commandLength, const BYTE *reply, size_t replyLength);

  // Takes one report as the host sent it: `reportLength` bytes, report-ID
  // byte first. When the report completes a command, returns true and puts
  // the reports of its answer, in order, in `answer`.
  bool Receive(const BYTE *report, std::vector<Report> *answer);

  BYTE AckByte() const { return ackByte; }
  BYTE EndByte() const { return endByte; }

 private:
  struct TaughtReply {
    std::vector<BYTE> command;  // without trailing 0x00 bytes
    std::vector<BYTE> reply;
  };

  const TaughtReply *Find(const std::vector<BYTE> &command) const;
  std::vector<Report> Frame(const std::vector<BYTE> &reply) const;

  const size_t reportLength;
  const bool zeroTerminated;
  const BYTE ackByte;
  const BYTE endByte;
  std::vector<TaughtReply> taught;
  std::vector<BYTE> pending;  // payload bytes of the command being received
};

}  // namespace winsim::core
