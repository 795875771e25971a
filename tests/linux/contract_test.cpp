// The platform table's contract run against the Linux backend's extension-unit requests, over
// the fake driver (fake_driver.h): unit 2 with control 24 of 4 bytes, ENOENT for a selector the
// unit lacks, ENODEV once unplugged. The VM suite runs the same cases on the real driver.
#include "fake_driver.h"
#include "platform/contract_cases.h"
#include "platform/linux/descriptors.h"
#include "platform/linux/xu_request.h"
#include "vm/camera_layout.h"

namespace {

using namespace platform::linux_uvc;

Camera gCamera;

void Open() {
  gCamera = Camera{};
  fake_driver::Install();
  std::vector<std::uint8_t> set = vm::DeviceDescriptor(true);
  const std::vector<std::uint8_t> config = vm::ConfigurationDescriptor(vm::Layout::Bridge);
  set.insert(set.end(), config.begin(), config.end());
  ASSERT_TRUE(ParseVideoControl(set.data(), set.size(), 1, vm::kVideoControlInterface, &gCamera.entities));
  gCamera.device = DeviceKey{1, 5};
  ASSERT_EQ(gCamera.entities.size(), contract::kNodeCount);
}

void Unplug() { fake_driver::failWith = ENODEV; }

void Close() { fake_driver::Uninstall(); }

platform::Hresult Request(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                          std::uint32_t* bytesReturned) {
  return XuProperty(gCamera, header, headerLength, data, dataLength, bytesReturned);
}

TEST(PlatformContract, LinuxBackendOverAFakeDriver) {
  contract::RunContract({.open = Open, .unplug = Unplug, .close = Close, .request = Request});
}

// The topology needs a bound node: the VM suite runs it.
TEST(PlatformContract, LinuxBackendText) { contract::RunTopologyAndTextContract(platform::NativeTable(), nullptr); }

}  // namespace
