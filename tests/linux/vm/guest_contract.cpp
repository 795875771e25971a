// Runs inside the guest of the contract scenario: the platform table's contract on the Linux
// backend, the real uvcvideo driver and one emulated bridge camera (the bridge layout, whose
// extension unit is node 1 of 3), and the camera's lock against another opening of its node.
// Only the unplugged cases are left to the unplug scenario.
#include "platform/contract_cases.h"

namespace {

const platform::Table& Native() { return platform::NativeTable(); }

platform::Object* gFilter = nullptr;
platform::Object* gControl = nullptr;

void Open() { contract::BindFirstCamera(Native(), &gFilter, &gControl); }

void Close() {
  Native().release(gControl);
  Native().release(gFilter);
  gControl = gFilter = nullptr;
}

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return Native().ksProperty(gControl, header, headerLength, data, dataLength, bytesReturned);
}

// The other holder: the camera's node opened once more, as another program opens it.
platform::Object* gOtherFilter = nullptr;
platform::Object* gOtherControl = nullptr;

void CloseOther() {
  Native().release(gOtherControl);
  Native().release(gOtherFilter);
  gOtherControl = gOtherFilter = nullptr;
}

TEST(Contract, LinuxBackendOnTheDriver) {
  contract::RunContract({.open = Open, .unplug = nullptr, .close = Close, .request = Request});
  Open();
  contract::RunTopologyAndTextContractOn(Native(), gFilter);
  contract::RunEnumerationContract(Native(), u"Contract Camera");
  contract::RunLockContract(Native(), {.control = gControl, .path = u"/dev/video0", .otherCamera = nullptr,
                                       .otherPath = nullptr,
                                       .holdElsewhere =
                                           [](bool) {
                                             contract::BindFirstCamera(Native(), &gOtherFilter, &gOtherControl);
                                             ASSERT_EQ(Native().lockCamera(gOtherControl, u"", 0), platform::HR_OK);
                                           },
                                       .releaseElsewhere = [] { Native().unlockCamera(gOtherControl); },
                                       .endElsewhere = CloseOther,
                                       .closeElsewhere = CloseOther,
                                       .afterEnded = platform::HR_OK});
  Close();
}

}  // namespace
