#include "device_fixture.h"

#include "device/status_bytes.h"

namespace torva::test {

Bytes Report(unsigned length, const Bytes &payload) {
  Bytes report(length, 0);
  std::copy(payload.begin(), payload.end(), report.begin() + 1);
  return report;
}

Bytes Reports(unsigned length, const std::vector<Bytes> &payloads) {
  Bytes all;
  for (const Bytes &payload : payloads) {
    const Bytes report = Report(length, payload);
    all.insert(all.end(), report.begin(), report.end());
  }
  return all;
}

Bytes SentTo(int device) {
  const int total = winsim_feature_sent(device, nullptr, 0);
  Bytes sent(static_cast<size_t>(total));
  winsim_feature_sent(device, sent.data(), static_cast<unsigned>(sent.size()));
  return sent;
}

void PushAnswer(int device, unsigned length, const std::vector<Bytes> &payloads) {
  for (const Bytes &payload : payloads) {
    const Bytes report = Report(length, payload);
    ASSERT_EQ(winsim_feature_push(device, report.data(), length), 1);
  }
}

void SetDelaySetting(DWORD milliseconds) {
  ASSERT_EQ(winsim_registry_set("SOFTWARE\\opos_common\\torva", "DELAY", REG_DWORD, &milliseconds, 4), 1);
}

DeviceTest::~DeviceTest() {
  device.Close();
  SelectStatusBytes(0);  // the status bytes are process-wide: back to 0x06 and 0x15
}

int DeviceTest::PlugAndOpen(unsigned productId, unsigned reportLength) {
  const int id = winsim_plug(kVendor, productId, reportLength);
  EXPECT_GT(id, 0);
  EXPECT_EQ(device.Search(kVendor, static_cast<int32_t>(productId)), 1);
  return id;
}

}  // namespace torva::test
