/*
 * Gathers the payload bytes of incoming reports until they make up a command, then cuts the reply
 * to it into reports. Teach keys its table by the command without trailing zeros, and Receive
 * trims the gathered bytes the same way, so that Find can compare them exactly. Bytes of an
 * unfinished command stay in pending from one call to the next.
 */
#include "winsim/core/keyboard_model.h"

#include <algorithm>

namespace winsim::core {
namespace {

constexpr USHORT kZeroTerminatedProduct = 0x2030;
constexpr USHORT kAlternateStatusProduct = 0x640;

std::vector<BYTE> WithoutTrailingZeros(std::vector<BYTE> bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

}  // namespace

KeyboardModel::KeyboardModel(USHORT productId, USHORT length)
    : reportLength(length),
      zeroTerminated(productId == kZeroTerminatedProduct),
      ackByte(productId == kAlternateStatusProduct ? 0x60 : 0x06),
      endByte(productId == kAlternateStatusProduct ? 0xE0 : 0x15) {}

void KeyboardModel::Teach(const BYTE *command, size_t commandLength, const BYTE *reply, size_t replyLength) {
  std::vector<BYTE> key = WithoutTrailingZeros(std::vector<BYTE>(command, command + commandLength));
  std::vector<BYTE> answer(reply, reply + replyLength);
  for (TaughtReply &known : taught) {
    if (known.command == key) {
      known.reply = std::move(answer);
      return;
    }
  }
  taught.push_back({std::move(key), std::move(answer)});
}

const KeyboardModel::TaughtReply *KeyboardModel::Find(const std::vector<BYTE> &command) const {
  for (const TaughtReply &known : taught) {
    if (known.command == command) return &known;
  }
  return nullptr;
}

bool KeyboardModel::Receive(const BYTE *report, std::vector<Report> *answer) {
  const size_t payload = reportLength - 1;
  // The report-ID byte is skipped, so it never becomes part of a command.
  pending.insert(pending.end(), report + 1, report + reportLength);
  const std::vector<BYTE> command = WithoutTrailingZeros(pending);
  const TaughtReply *known = Find(command);
  // A report that ends in 0x00 is the last of its command (the writer fills
  // the rest of a last report with zeros); a full report ends a command only
  // when the bytes so far are one the keyboard knows.
  const bool complete = report[payload] == 0 || known != nullptr;
  // The answer is left untouched and the bytes wait in pending for the next report.
  if (!complete) return false;
  // The next report starts a new command.
  pending.clear();
  *answer = Frame(known != nullptr ? known->reply : std::vector<BYTE>{ackByte});
  return true;
}

std::vector<Report> KeyboardModel::Frame(const std::vector<BYTE> &reply) const {
  const size_t payload = reportLength - 1;
  std::vector<Report> reports;
  // With a reportLength of 9, a 10-byte reply fills one report with 8 bytes and the next with 2,
  // the rest staying zero; an empty reply gives the terminator alone.
  for (size_t offset = 0; offset < reply.size(); offset += payload) {
    Report report(reportLength, 0);
    const size_t count = std::min(payload, reply.size() - offset);
    std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(offset), count, report.begin() + 1);
    reports.push_back(std::move(report));
  }
  Report terminator(reportLength, 0);
  if (!zeroTerminated) terminator[1] = endByte;
  reports.push_back(std::move(terminator));
  return reports;
}

}  // namespace winsim::core
