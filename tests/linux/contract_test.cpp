// The platform table's contract run against the Linux backend's extension-unit requests, over a
// fake UVCIOC_CTRL_QUERY that answers as uvcvideo does: control 24 of 4 bytes on unit 2, ENOENT
// for a selector the unit lacks, ENODEV once unplugged. The VM suite runs the same cases on the
// real driver.
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstring>

#include "platform/contract_cases.h"
#include "platform/linux/descriptors.h"
#include "platform/linux/xu_request.h"
#include "vm/camera_layout.h"

namespace {

using namespace platform::linux_uvc;

Camera gCamera;
std::uint8_t gValue[contract::kLength];
bool gGone = false;

int FakeDriver(int, unsigned long request, void* argument) {
  if (request != UVCIOC_CTRL_QUERY) return errno = ENOTTY, -1;
  auto* q = static_cast<uvc_xu_control_query*>(argument);
  if (gGone) return errno = ENODEV, -1;
  if (q->unit != 2 || q->selector != contract::kSelector) return errno = ENOENT, -1;
  if (q->query == UVC_GET_LEN) {
    if (q->size != 2) return errno = ENOBUFS, -1;
    q->data[0] = contract::kLength;
    q->data[1] = 0;
    return 0;
  }
  // The driver takes exactly the control's length.
  if (q->size != contract::kLength) return errno = ENOBUFS, -1;
  if (q->query == UVC_GET_CUR) std::memcpy(q->data, gValue, contract::kLength);
  else if (q->query == UVC_SET_CUR) std::memcpy(gValue, q->data, contract::kLength);
  else return errno = EINVAL, -1;
  return 0;
}

void Open() {
  gCamera = Camera{};
  gGone = false;
  std::memset(gValue, 0, sizeof gValue);
  SetIoctlForTesting(FakeDriver);
  std::vector<std::uint8_t> set = vm::DeviceDescriptor(true);
  const std::vector<std::uint8_t> config = vm::ConfigurationDescriptor(vm::Layout::Bridge);
  set.insert(set.end(), config.begin(), config.end());
  ASSERT_TRUE(ParseVideoControl(set.data(), set.size(), vm::kVideoControlInterface, &gCamera.entities));
  ASSERT_EQ(gCamera.entities.size(), contract::kNodeCount);
}

void Unplug() { gGone = true; }

void Close() { SetIoctlForTesting(nullptr); }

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
