// The platform table's contract run against the native Windows backend under Wine: the camera
// is the simulated camera filter, listed by Wine's device enumerator and bound by its COM
// runtime, so that each request passes the backend's adapter and the COM call as on Windows.
#include <windows.h>

#include "fake_filter.h"
#include "fake_registry.h"
#include "platform/contract_cases.h"

namespace {

const platform::Table& Native() { return platform::NativeTable(); }
constexpr char kDevice[] = "Contract Camera";

platform::Object* gFilter = nullptr;
platform::Object* gControl = nullptr;

void NoCamera() {
  ASSERT_TRUE(SUCCEEDED(Native().coInitialize()));
  ASSERT_EQ(FakeRegisterServer(), 1);
  FakeRemoveDevices();
  FakeFilterUnplug(kDevice, 0);
}

void CloseWorld() {
  FakeRemoveDevices();
  EXPECT_EQ(FakeFilterLiveObjects(), 0);
  Native().coUninitialize();
}

void Open() {
  NoCamera();
  // Node 1 is the extension unit, nodes 0 and 2 of other types.
  ASSERT_EQ(FakeAddDevice("dev00", "FriendlyName=Contract Camera;Nodes=-x-"), 1);
  contract::BindFirstCamera(Native(), &gFilter, &gControl);
}

void Unplug() { FakeFilterUnplug(kDevice, 1); }

void Close() {
  Native().release(gControl);
  Native().release(gFilter);
  gControl = gFilter = nullptr;
  FakeFilterUnplug(kDevice, 0);
  CloseWorld();
}

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return Native().ksProperty(gControl, header, headerLength, data, dataLength, bytesReturned);
}

void PlainThenNumberName() {
  NoCamera();
  ASSERT_EQ(FakeAddDevice("dev00", "FriendlyName=Plain;Interfaces="), 1);
  ASSERT_EQ(FakeAddDevice("dev01", "FriendlyName#=5"), 1);
}

TEST(PlatformContract, Win32BackendUnderWine) {
  contract::RunContract({.open = Open, .unplug = Unplug, .close = Close, .request = Request});
  Open();
  contract::RunTopologyAndTextContractOn(Native(), gFilter);
  contract::RunEnumerationContract(Native(), u"Contract Camera");
  Close();
  contract::RunOtherWorldsContract(Native(), {.none = NoCamera, .plainThenNumberName = PlainThenNumberName,
                                              .close = CloseWorld});
}

}  // namespace
