// The simulated keyboard's command model, end to end through the device: a
// command written is answered, and Read returns the answer in both framings.
#include <string>

#include "device/status_bytes.h"
#include "device_fixture.h"

namespace torva::test {
namespace {

constexpr unsigned kEndMarkedProduct = 0x2031;
constexpr unsigned kAlternateStatusProduct = 0x640;

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

class KeyboardModelTest : public DeviceTest {
 protected:
  int PlugKeyboard(unsigned productId, unsigned reportLength) {
    const int id = winsim_keyboard_plug(kVendor, productId, reportLength);
    EXPECT_GT(id, 0);
    EXPECT_EQ(device.Search(kVendor, static_cast<int32_t>(productId)), 1);
    SelectStatusBytes(static_cast<int32_t>(productId));
    return id;
  }

  // Writes the command and reads the answer; returns the answer's bytes.
  Bytes Exchange(const Bytes &command) {
    EXPECT_EQ(device.Write(command.data(), static_cast<int32_t>(command.size())), static_cast<int32_t>(command.size()));
    Bytes buffer(1024);
    const int32_t length = device.Read(buffer.data(), 1024);
    EXPECT_GE(length, 0);
    buffer.resize(static_cast<size_t>(length));
    return buffer;
  }
};

TEST_F(KeyboardModelTest, AnswersTaughtAndUnknownCommandsInBothFramings) {
  struct Case {
    unsigned productId;
    unsigned char ack;
  };
  const Case cases[] = {{kProduct, 0x06}, {kEndMarkedProduct, 0x06}, {kAlternateStatusProduct, 0x60}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.productId);
    device.Close();
    winsim_reset();
    const int id = PlugKeyboard(c.productId, 9);
    const Bytes version = Text("V");
    const Bytes reply = {c.ack, 'T', 'V', '1', '.', '2', '3', '4', '5', '6', '7'};  // two payloads
    ASSERT_EQ(winsim_keyboard_reply(id, version.data(), 1, reply.data(), static_cast<unsigned>(reply.size())), 1);

    EXPECT_EQ(Exchange(version), reply);
    EXPECT_EQ(Exchange(Text("unknown")), Bytes{c.ack});
  }
}

TEST_F(KeyboardModelTest, CommandsSpanningReportsAreGatheredWhole) {
  const int id = PlugKeyboard(kEndMarkedProduct, 9);
  const Bytes longCommand = Text("0123456789ABCDEFGHIJ");  // three reports
  const Bytes fullReport = Text("FULL-REP");               // fills its only report
  const Bytes longReply = {0x06, 'L'};
  const Bytes fullReply = {0x06, 'F'};
  winsim_keyboard_reply(id, longCommand.data(), 20, longReply.data(), 2);
  winsim_keyboard_reply(id, fullReport.data(), 8, fullReply.data(), 2);

  EXPECT_EQ(Exchange(longCommand), longReply);
  EXPECT_EQ(Exchange(fullReport), fullReply);
}

TEST_F(KeyboardModelTest, NewCommandReplacesAnAnswerNotYetRead) {
  const int id = PlugKeyboard(kEndMarkedProduct, 9);
  const Bytes first = Text("A");
  const Bytes second = Text("B");
  const Bytes firstReply = {0x06, 'a'};
  const Bytes secondReply = {0x06, 'b'};
  winsim_keyboard_reply(id, first.data(), 1, firstReply.data(), 2);
  winsim_keyboard_reply(id, second.data(), 1, secondReply.data(), 2);

  device.Write(first.data(), 1);
  EXPECT_EQ(Exchange(second), secondReply);
}

TEST_F(KeyboardModelTest, RefusesWhatItCannotModel) {
  EXPECT_EQ(winsim_keyboard_plug(kVendor, kProduct, 1), 0);  // no room for a payload
  EXPECT_EQ(winsim_keyboard_plug(0x10000, kProduct, 9), 0);  // not a USB ID
  const int plain = winsim_plug(kVendor, kProduct, 9);
  const Bytes command = Text("V");
  EXPECT_EQ(winsim_keyboard_reply(plain, command.data(), 1, command.data(), 1), 0);  // no command model
}

}  // namespace
}  // namespace torva::test
