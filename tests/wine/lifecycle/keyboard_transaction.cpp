#include "keyboard_transaction.h"

#include <thread>
#include <vector>

#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kCommand = {0x02, 0x53, 0x54, 0x41, 0x54, 0x55, 0x53, 0x03};
const Bytes kReply = {0x06, 0x31, 0x2E, 0x30, 0x34, 0x20, 0x4F, 0x4B, 0x21, 0x0D};  // two reports' worth
const std::string kSwipe = "%B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?";

constexpr unsigned kAnswerTimeoutMs = 3000;
constexpr unsigned kSwipeTimeoutMs = 5000;

std::string ReadResult(int received, const char *what) {
  return std::string(what) + " gave " + std::to_string(received) + " (last error " + std::to_string(GetLastError()) +
         ")";
}

}  // namespace

int PlugTaughtKeyboard() {
  const int keyboard = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
  if (keyboard <= 0) return 0;
  const int taught = winsim_keyboard_reply(keyboard, kCommand.data(), static_cast<unsigned>(kCommand.size()),
                                           kReply.data(), static_cast<unsigned>(kReply.size()));
  return taught == 1 ? keyboard : 0;
}

std::string WriteAndReadAnswer(const ConnectorApi &api) {
  const int length = static_cast<int>(kCommand.size());
  const int written = api.Write(kCommand.data(), length, 0);
  if (written != length) return ReadResult(written, "Write");
  Bytes answer(2048);
  const int received = api.Read(answer.data(), static_cast<int>(answer.size()), kAnswerTimeoutMs);
  if (received != static_cast<int>(kReply.size())) return ReadResult(received, "Read of the answer");
  if (Bytes(answer.begin(), answer.begin() + received) != kReply) return "Read gave another answer";
  return {};
}

std::string ReadSwipe(const ConnectorApi &api) {
  std::vector<char> buffer(2048);
  int received = 0;
  DWORD reason = 0;
  std::thread host([&] {
    received = api.Read(buffer.data(), static_cast<int>(buffer.size()), kSwipeTimeoutMs);
    reason = GetLastError();
  });
  // The session's earlier Read began the hook library's capture, which
  // holds a swipe that comes before a Read has armed it for that Read: the
  // card is typed at once, whether the Read is armed by then or not.
  const bool typed = winsim_type_keys((kSwipe + "\n").c_str()) == 1;
  host.join();
  if (!typed) return "the swipe could not be typed";
  if (received <= 0) {
    return "Read of the swipe gave " + std::to_string(received) + " (last error " + std::to_string(reason) + ")";
  }
  if (std::string(buffer.data(), static_cast<size_t>(received)) != kSwipe) return "Read gave another swipe";
  return {};
}

}  // namespace torva::test
