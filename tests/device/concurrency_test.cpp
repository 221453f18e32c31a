// Writes and reads on their own threads while other threads close the
// device and search for it again, as the device monitor does on removal.
// Under ThreadSanitizer this shows that the handle, the capabilities and the
// IDs are shared without a data race; everywhere it shows that nothing
// crashes and no handle is left over.
#include <atomic>
#include <thread>

#include "device_fixture.h"

namespace torva::test {
namespace {

constexpr unsigned kEndMarkedProduct = 0x2031;

using DeviceConcurrencyTest = DeviceTest;

TEST_F(DeviceConcurrencyTest, WritesAndReadsSurviveCloseAndSearchOnOtherThreads) {
  const int baseline = winsim_live_handles();
  winsim_keyboard_plug(kVendor, kEndMarkedProduct, 9);
  ASSERT_EQ(device.Search(kVendor, kEndMarkedProduct), 1);

  // The writer sets the pace: eight writes, each with its settle delay,
  // while the others keep going until it is done.
  std::atomic<bool> done{false};
  std::atomic<int> searches{0};
  std::thread writer([&] {
    const unsigned char command[] = {'S', 'T', 'A', 'T', 'U', 'S', '?', '!', '#'};
    for (int write = 0; write < 8; ++write) device.Write(command, sizeof(command));
    done.store(true);
  });
  std::thread reader([&] {
    unsigned char answer[1024];
    while (!done.load()) device.Read(answer, sizeof(answer));
  });
  auto researching = [&] {
    while (!done.load()) {
      device.Close();
      device.Search(kVendor, kEndMarkedProduct);
      device.Search(kVendor, kEndMarkedProduct);  // replaces the handle while it is open
      searches.fetch_add(1);
    }
  };
  std::thread monitor(researching);
  std::thread host(researching);
  writer.join();
  reader.join();
  monitor.join();
  host.join();
  EXPECT_GT(searches.load(), 8);

  device.Close();
  EXPECT_EQ(winsim_live_handles(), baseline);
}

}  // namespace
}  // namespace torva::test
