// Kernel-streaming property requests on a camera's extension units, answered through the
// uvcvideo driver's UVCIOC_CTRL_QUERY, and the one table from the driver's errno to a status.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/descriptors.h"
#include "platform/linux/nodes.h"
#include "platform/platform.h"

namespace platform::linux_uvc {

// One opened camera: its node, its topology and its USB device, whose control lengths are
// kept while it stays plugged (the driver sends every length query on to the device).
struct Camera {
  int fd = -1;
  std::vector<Entity> entities;
  DeviceKey device;
  unsigned forkGeneration = 0;  // of the process whose own open file description fd is
};

// Forgets the control lengths of every device that has gone; an enumeration calls it first.
void ForgetGoneDevices();
// How many control lengths are kept, for tests.
std::size_t KeptLengths();

// A status that says what went wrong; never a success.
Hresult StatusFromErrno(int error);

// KsProperty on camera's topology node header.NodeId, as the table's contract says
// (platform.h). The Set must be that extension unit's GUID.
Hresult XuProperty(Camera& camera, const std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned);

// Every ioctl of the backend, asked again when a signal cuts it short.
int DriverIoctl(int fd, unsigned long request, void* argument);

// The ioctl DriverIoctl goes through, so that a test can answer for the driver.
using IoctlFunction = int (*)(int fd, unsigned long request, void* argument);
void SetIoctlForTesting(IoctlFunction function);  // null restores ::ioctl

}  // namespace platform::linux_uvc
