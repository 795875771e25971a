// Runs inside the guest of the contract scenario: the platform table's contract on the Linux
// backend, the real uvcvideo driver and one emulated bridge camera (the bridge layout, whose
// extension unit is node 1 of 3). Only the unplugged cases are left to the unplug scenario.
#include "platform/contract_cases.h"

namespace {

const platform::Table& Native() { return platform::NativeTable(); }

platform::Object* gFilter = nullptr;
platform::Object* gControl = nullptr;

void Open() {
  platform::Object* devEnum = nullptr;
  platform::Object* monikers = nullptr;
  platform::Object* moniker = nullptr;
  ASSERT_EQ(Native().createSystemDeviceEnum(&devEnum), platform::HR_OK);
  ASSERT_EQ(Native().createVideoInputEnum(devEnum, &monikers), platform::HR_OK);
  ASSERT_EQ(Native().next(monikers, &moniker), platform::HR_OK);
  EXPECT_EQ(Native().bindToObject(moniker, &gFilter), platform::HR_OK);
  EXPECT_EQ(Native().queryControl(gFilter, &gControl), platform::HR_OK);
  Native().release(moniker);
  Native().release(monikers);
  Native().release(devEnum);
}

void Close() {
  Native().release(gControl);
  Native().release(gFilter);
  gControl = gFilter = nullptr;
}

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return Native().ksProperty(gControl, header, headerLength, data, dataLength, bytesReturned);
}

TEST(Contract, LinuxBackendOnTheDriver) {
  contract::RunContract({.open = Open, .unplug = nullptr, .close = Close, .request = Request});
}

TEST(Contract, LinuxBackendTopologyAndText) {
  Open();
  platform::Object* topology = nullptr;
  ASSERT_EQ(Native().queryTopology(gFilter, &topology), platform::HR_OK);
  contract::RunTopologyAndTextContract(Native(), topology);
  Native().release(topology);
  Close();
}

}  // namespace
