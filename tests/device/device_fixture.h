// A fresh simulated machine with one HidFeatureDevice, and helpers to build,
// queue and inspect feature reports.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "device/hid_feature_device.h"
#include "support/simulated_machine.h"

namespace torva::test {

using Bytes = std::vector<unsigned char>;

// A report of `length` bytes: report ID 0, then `payload`, then 0x00 fill.
Bytes Report(unsigned length, const Bytes &payload);

// One report of `length` bytes per payload, back to back, as winsim_feature_sent gives them.
Bytes Reports(unsigned length, const std::vector<Bytes> &payloads);

// Everything HidD_SetFeature delivered to the device.
Bytes SentTo(int device);

// Queues the reports as the device's next HidD_GetFeature answers.
void PushAnswer(int device, unsigned length, const std::vector<Bytes> &payloads);

// Stores DELAY as a REG_DWORD.
void SetDelaySetting(DWORD milliseconds);

class DeviceTest : public SimulatedMachine {
 protected:
  ~DeviceTest() override;

  // Plugs a device and opens it with `device`; returns the device id.
  int PlugAndOpen(unsigned productId, unsigned reportLength);

  HidFeatureDevice device;
};

}  // namespace torva::test
