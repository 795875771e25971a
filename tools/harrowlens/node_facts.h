// Linux: what sysfs and V4L2 say of a node, for list's lines and the reasons a node was passed
// over.
#pragma once

#include <string>

namespace harrowlens {

// The node's USB device: "1d6b:0102" and its bus path "1-1"; empty when it is not USB.
struct UsbOfNode {
  std::string id;
  std::string bus;
};
UsbOfNode UsbOf(const std::string& node);

// The driver that owns the node, as V4L2 says; empty when it cannot be asked.
std::string DriverOf(const std::string& node);

}  // namespace harrowlens
