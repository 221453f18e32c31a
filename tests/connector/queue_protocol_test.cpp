// A hook library that breaks the queue protocol, through the exports: Read
// survives it, never touches memory through the bad entries, and the next
// proper entries are delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/connector_install.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"
#include "torva/queue_abi.h"

namespace torva::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Memory of the test's own, smaller than a slot, laid out as a slot that
// holds 4 bytes: what a faulty hook library might list as an entry.
class ForeignBlock {
 public:
  ForeignBlock() : bytes_(64, 0xA5) {
    TorvaQueueSlot header{};
    header.data = bytes_.data() + offsetof(TorvaQueueSlot, buffer);
    header.length = 4;
    header.inUse = 1;
    std::copy_n(reinterpret_cast<const unsigned char *>(&header), offsetof(TorvaQueueSlot, buffer), bytes_.data());
    pristine_ = bytes_;
  }
  void *Address() { return bytes_.data(); }
  bool Untouched() const { return bytes_ == pristine_; }

 private:
  Bytes bytes_;
  Bytes pristine_;
};

class QueueProtocolBreach : public SimulatedMachine {
 protected:
  void SetUp() override {
    keyboard = winsim_plug(kVendor, 0x2031, kReportLength);
    ASSERT_TRUE(install.Loaded());
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
    hook = std::make_unique<HookDouble>(install);
    ASSERT_TRUE(hook->Loaded());
  }
  void TearDown() override {
    if (hook != nullptr) hook->Control().misbehaviour = kBehaves;
    install.api.Close();
  }
  // Every setupHook from now on appends a proper entry of 4 bytes `fill`.
  void AppendOnSetup(unsigned char fill) {
    HookDoubleControl &control = hook->Control();
    std::fill(std::begin(control.appendBytes), std::end(control.appendBytes), fill);
    control.appendLength = 4;
    control.appendOnSetup = 1;
  }
  Bytes Read() {
    Bytes buffer(2048, 0xEE);
    const int received = install.api.Read(buffer.data(), static_cast<int>(buffer.size()), 2000);
    buffer.resize(static_cast<std::size_t>(std::max(received, 0)));
    return buffer;
  }

  ConnectorInstall install{HookLibrary::Recording};
  std::unique_ptr<HookDouble> hook;
  int keyboard = 0;
};

struct Breach {
  const char *name;
  QueueMisbehaviour misbehaviour;
  int badCount;
};

void PrintTo(const Breach &breach, std::ostream *out) { *out << breach.name; }
std::string NameOf(const ::testing::TestParamInfo<Breach> &breach) { return breach.param.name; }

class QueueProtocolBreachAfterAnEntry : public QueueProtocolBreach, public ::testing::WithParamInterface<Breach> {};

// The hook appends a proper entry, then breaks the protocol: that entry is
// delivered, the bad one is dropped without being touched, and the next
// proper entry comes with the next Read.
TEST_P(QueueProtocolBreachAfterAnEntry, LosesOnlyTheBadEntry) {
  ForeignBlock foreign;
  HookDoubleControl &control = hook->Control();
  control.foreignEntry = foreign.Address();
  control.badCount = GetParam().badCount;
  control.misbehaviour = GetParam().misbehaviour;
  AppendOnSetup(0x11);
  EXPECT_EQ(Read(), Bytes(4, 0x11));

  control.misbehaviour = kBehaves;
  AppendOnSetup(0x22);
  EXPECT_EQ(Read(), Bytes(4, 0x22));
  EXPECT_TRUE(foreign.Untouched());
}

INSTANTIATE_TEST_SUITE_P(Hook, QueueProtocolBreachAfterAnEntry,
                         ::testing::Values(Breach{"ListsForeignMemory", kQueueForeignEntry, 0},
                                           Breach{"SetsCount40", kSetCount, 40}),
                         NameOf);

// A negative count that the reader thread meets when it appends the
// keyboard's answer: the answer still arrives.
TEST_F(QueueProtocolBreach, ANegativeCountDoesNotStopTheKeyboardsAnswer) {
  HookDoubleControl &control = hook->Control();
  control.badCount = -3;
  control.misbehaviour = kSetCount;
  const Bytes data = {0, 0x06, 0x31, 0x32, 0, 0, 0, 0, 0};
  const Bytes end = {0, 0x15, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(winsim_feature_push(keyboard, data.data(), static_cast<unsigned>(data.size())), 1);
  ASSERT_EQ(winsim_feature_push(keyboard, end.data(), static_cast<unsigned>(end.size())), 1);
  EXPECT_EQ(Read(), (Bytes{0x06, 0x31, 0x32}));

  control.misbehaviour = kBehaves;
  AppendOnSetup(0x33);
  EXPECT_EQ(Read(), Bytes(4, 0x33));
}

}  // namespace
}  // namespace torva::test
