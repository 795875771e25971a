// The video4linux capture nodes, their names and their USB descriptors, found through sysfs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::linux_uvc {

struct CaptureNode {
  int number;        // N of /dev/videoN
  std::string card;  // V4L2's card name (cut at 31 bytes by the driver)
};

// The capture nodes in node-number order; metadata nodes and other non-capture nodes are left
// out. A node that cannot be opened to ask is kept when sysfs says it is a device's first node,
// so that binding it reports why.
std::vector<CaptureNode> ListCaptureNodes();

// "/dev/videoN".
std::string DevicePath(int node);

// The camera's full USB product string in UTF-8, or empty when it has none.
std::string ProductName(int node);

// The raw descriptors of the node's USB device and the number of the node's VideoControl
// interface; false when sysfs does not say.
bool ReadDescriptors(int node, std::vector<std::uint8_t>* bytes, int* interfaceNumber);

}  // namespace platform::linux_uvc
