// Writes and reads on their own threads while other threads close the
// device and search for it again, as the device monitor does on removal.
// Under ThreadSanitizer this shows that the handle, the capabilities and the
// IDs are shared without a data race; everywhere it shows that nothing
// crashes and no handle is left over. Reads that overlap, as a reader thread
// left behind by an earlier Read and a new one do, each get a whole answer
// or none.
#include <atomic>
#include <thread>
#include <vector>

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

// A long answer, 125 payloads and the terminator, fetched by two reads at
// once: one of them collects all of it, the other finds the keyboard's
// answer gone and gets nothing. Reads that took turns report by report
// would each hold a part of it.
TEST_F(DeviceConcurrencyTest, OverlappingReadsDoNotSplitAnAnswer) {
  const unsigned char command[] = {'D', 'U', 'M', 'P'};
  Bytes reply(1000);
  reply[0] = 0x06;
  for (size_t i = 1; i < reply.size(); ++i) reply[i] = static_cast<unsigned char>(0x20 + i % 0x5F);

  for (unsigned product : {kEndMarkedProduct, kProduct}) {
    SCOPED_TRACE(product);
    device.Close();
    winsim_reset();
    const int id = winsim_keyboard_plug(kVendor, product, 9);
    ASSERT_EQ(device.Search(kVendor, static_cast<int32_t>(product)), 1);
    ASSERT_EQ(winsim_keyboard_reply(id, command, sizeof(command), reply.data(), static_cast<unsigned>(reply.size())),
              1);

    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(device.Write(command, sizeof(command)), static_cast<int32_t>(sizeof(command)));
      std::atomic<int> ready{0};
      Bytes buffers[2] = {Bytes(1024), Bytes(1024)};
      int32_t results[2] = {-1, -1};
      auto read = [&](int reader) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both start fetching together
        results[reader] = device.Read(buffers[reader].data(), 1024);
      };
      std::thread first(read, 0);
      std::thread second(read, 1);
      first.join();
      second.join();

      const int winner = results[0] == 1000 ? 0 : 1;
      ASSERT_EQ(results[winner], 1000);
      ASSERT_EQ(results[1 - winner], 0);
      ASSERT_EQ(Bytes(buffers[winner].begin(), buffers[winner].begin() + 1000), reply);
    }
  }
}

}  // namespace
}  // namespace torva::test
