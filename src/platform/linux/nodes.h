// The video4linux capture nodes, their names and their USB devices, found through sysfs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::linux_uvc {

// One registration of a capture node: its device number and the inode and change time of its
// /sys/dev/char/MAJOR:MINOR link, which a new registration (a replug) makes anew. A link seen
// with another time is only a miss: what was kept for it is read again.
struct NodeIdentity {
  std::uint64_t rdev = 0;
  std::uint64_t link = 0;    // 0: unknown
  std::int64_t changed = 0;  // ns
};

struct CaptureNode {
  int number;             // N of /dev/videoN
  std::string card;       // V4L2's card name (cut at 31 bytes by the driver)
  NodeIdentity identity;  // as the walk found it
};

// What tells a USB device from any other while it stays plugged: its character device number
// (bus and address), which a replug changes.
struct DeviceKey {
  unsigned major = 0;
  unsigned minor = 0;  // 0 with major 0: not known
};

// The capture nodes in node-number order; metadata nodes and other non-capture nodes are left
// out. A node that cannot be opened to ask is kept when sysfs says it is a device's first node,
// so that binding it reports why.
std::vector<CaptureNode> ListCaptureNodes();

// Opens /dev/videoN close-on-exec; -1 with errno when it cannot.
int OpenNode(int node, int flags);

// The camera's full USB product string in UTF-8, or empty when it has none.
std::string ProductName(int node);

// What sysfs says about the USB device behind the opened node fd (its own device, whatever
// the node number has come to mean since): the raw descriptors, the number of the node's
// VideoControl interface and the active configuration (from the interface's name), and the
// device's key. False when sysfs does not say.
struct OpenedDevice {
  std::vector<std::uint8_t> descriptors;
  int interfaceNumber = -1;
  int configuration = -1;
  DeviceKey key;
};
bool ReadOpenedDevice(int fd, OpenedDevice* device);

// The opened node's registration; false when sysfs does not show it.
bool IdentifyNode(int fd, NodeIdentity* identity);

// Whether the device is still plugged.
bool DevicePresent(const DeviceKey& key);

// The folders that stand for /sys and /dev, so that a test can lay out its own; null
// restores the system's.
void SetRootsForTesting(const char* sys, const char* dev);

}  // namespace platform::linux_uvc
