// The platform table's contract run against the simulated platform, in process: the camera is
// a simulated device whose unit sits where the contract's world wants it.
#include "platform/contract_cases.h"
#include "platform/sim/sim.h"

namespace {

platform::Object* gFilter = nullptr;
platform::Object* gControl = nullptr;

void Open() {
  sim::Install(sim::CallLog::Off);
  sim::AddDevice(sim::BridgeCamera(u"Contract Camera", sim::Answers::Primary, contract::kUnitNode, contract::kNodeCount));
  gFilter = sim::HeldFilter(0);
  ASSERT_EQ(sim::SimTable().queryControl(gFilter, &gControl), platform::HR_OK);
}

void Unplug() { sim::TheWorld().devices[0].gone = true; }

void Close() {
  sim::SimTable().release(gControl);
  sim::SimTable().release(gFilter);
  sim::Uninstall();
}

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return sim::SimTable().ksProperty(gControl, header, headerLength, data, dataLength, bytesReturned);
}

TEST(PlatformContract, SimulatedPlatform) {
  contract::RunContract({.open = Open, .unplug = Unplug, .close = Close, .request = Request});
  Open();
  contract::RunTopologyAndTextContractOn(sim::SimTable(), gFilter);
  contract::RunEnumerationContract(sim::SimTable(), u"Contract Camera");
  Close();
}

TEST(PlatformContract, SimulatedPlatformOtherWorlds) {
  contract::OtherWorlds worlds = {
      .none = [] { sim::Install(sim::CallLog::Off); },
      .plainThenNumberName =
          [] {
            sim::Install(sim::CallLog::Off);
            sim::AddDevice(sim::PlainWebcam(u"Plain"));
            sim::AddDevice(sim::BridgeCamera(u"Numbered")).nameIsString = false;
          },
      .close = sim::Uninstall,
  };
  contract::RunOtherWorldsContract(sim::SimTable(), worlds);
}

// The simulated cameras live in this process alone: no other holder, and the lock is held at
// once; a second camera's lock is its own.
TEST(PlatformContract, SimulatedPlatformLock) {
  Open();
  sim::AddDevice(sim::BridgeCamera(u"Other Camera"));
  platform::Object* otherFilter = sim::HeldFilter(1);
  platform::Object* other = nullptr;
  ASSERT_EQ(sim::SimTable().queryControl(otherFilter, &other), platform::HR_OK);
  contract::RunLockContract(sim::SimTable(), {.control = gControl, .path = u"camera", .otherCamera = other,
                                              .otherPath = u"other camera", .holdElsewhere = nullptr,
                                              .releaseElsewhere = nullptr, .endElsewhere = nullptr,
                                              .closeElsewhere = nullptr, .afterEnded = platform::HR_OK});
  EXPECT_EQ(sim::LocksHeld(), 0);
  sim::SimTable().release(other);
  sim::SimTable().release(otherFilter);
  Close();
}

// What only the simulated platform can show: a request on a released control is refused and
// counted, as the contract's note on released objects says.
TEST(PlatformContract, SimulatedPlatformRefusesAReleasedControl) {
  Open();
  platform::Object* released = nullptr;
  ASSERT_EQ(sim::SimTable().queryControl(gFilter, &released), platform::HR_OK);
  sim::SimTable().release(released);
  auto header = contract::Header(contract::kGet, contract::kSelector, contract::kUnitNode, false);
  std::uint8_t block[contract::kLength] = {};
  std::uint32_t returned = 0xDEAD;
  EXPECT_EQ(sim::SimTable().ksProperty(released, header.data(), 32, block, sizeof block, &returned), platform::HR_POINTER);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(sim::TheWorld().callsOnDeadObjects, 1);
  Close();
}

}  // namespace
