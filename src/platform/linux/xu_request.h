// Kernel-streaming property requests on a camera's extension units, answered through the
// uvcvideo driver's UVCIOC_CTRL_QUERY, and the one table from the driver's errno to a status.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/linux/descriptors.h"
#include "platform/platform.h"

namespace platform::linux_uvc {

// One opened camera: its node, its topology and the control lengths it has told us.
struct Camera {
  int fd = -1;
  std::vector<Entity> entities;
  // (unit << 8 | selector) -> length, asked of the device once per opened camera: the driver
  // sends every length query on to the device.
  std::map<std::uint16_t, std::uint16_t> lengths;
};

// A status that says what went wrong; never a success.
Hresult StatusFromErrno(int error);

// KsProperty on camera's topology node header.NodeId, as the table's contract says
// (platform.h). The Set must be that extension unit's GUID.
Hresult XuProperty(Camera& camera, const std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned);

// The ioctl the requests go through, so that a test can answer for the driver.
using IoctlFunction = int (*)(int fd, unsigned long request, void* argument);
void SetIoctlForTesting(IoctlFunction function);  // null restores ::ioctl

}  // namespace platform::linux_uvc
