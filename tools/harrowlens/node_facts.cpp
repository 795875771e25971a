// What sysfs and V4L2 say of a node.
#include "node_facts.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace harrowlens {
namespace {

// A file that is missing, unreadable or empty yields an empty string, which is how UsbOf notices
// that a directory holds no USB ids.
std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

// For /dev/video2 the link /sys/class/video4linux/video2/device resolves to the USB interface's
// directory; its parent holds idVendor and idProduct and is named by the bus path.
UsbOfNode UsbOf(const std::string& node) {
  std::error_code error;
  std::string name = std::filesystem::path(node).filename().string();
  auto device = std::filesystem::canonical("/sys/class/video4linux/" + name + "/device", error);
  if (error) return {};
  auto usb = device.parent_path();  // the interface's device
  std::string vendor = FirstLine(usb / "idVendor"), product = FirstLine(usb / "idProduct");
  if (vendor.empty() || product.empty()) return {};
  return {vendor + ":" + product, usb.filename().string()};
}

std::string DriverOf(const std::string& node) {
  // O_NONBLOCK keeps the open from waiting on the device.
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  v4l2_capability caps{};
  std::string driver;
  // The driver field is a fixed-size array, so strnlen bounds the copy even without a terminating
  // zero.
  if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0)
    driver.assign(reinterpret_cast<const char*>(caps.driver), strnlen(reinterpret_cast<const char*>(caps.driver), sizeof caps.driver));
  ::close(fd);
  return driver;
}

}  // namespace harrowlens
