// The platform table's contract run against the Linux backend on a world of one bridge camera
// (world.h): its unit 2 is node 1 of 3, with control 24 of 4 bytes and no control 9, and its
// nodes answer ENODEV once it is unplugged. The VM suite runs the same cases on the real driver.
#include <memory>

#include "platform/contract_cases.h"
#include "world.h"

namespace {

const platform::Table& Native() { return platform::NativeTable(); }

std::unique_ptr<linux_world::World> gWorld;
platform::Object* gFilter = nullptr;
platform::Object* gControl = nullptr;

void Open() {
  gWorld = std::make_unique<linux_world::World>(std::vector<linux_world::Camera>{{.product = "Contract Camera"}});
  contract::BindFirstCamera(Native(), &gFilter, &gControl);
}

void Unplug() { gWorld->Unplug(0); }

void Close() {
  Native().release(gControl);
  Native().release(gFilter);
  gControl = gFilter = nullptr;
  gWorld.reset();
}

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return Native().ksProperty(gControl, header, headerLength, data, dataLength, bytesReturned);
}

TEST(PlatformContract, LinuxBackendOnAWorld) {
  contract::RunContract({.open = Open, .unplug = Unplug, .close = Close, .request = Request});
  Open();
  contract::RunTopologyAndTextContractOn(Native(), gFilter);
  contract::RunEnumerationContract(Native(), u"Contract Camera");
  Close();
}

}  // namespace
