// Enumeration of the capture nodes and what sysfs tells about each one's USB device.
#include "platform/linux/nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::linux_uvc {
namespace {

const std::string kClassDir = "/sys/class/video4linux/";

// Not std::to_string: its digit table is a GNU-unique symbol, which would keep the library
// loaded after dlclose.
std::string Numbered(const std::string& prefix, int node) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", node);
  return prefix + number;
}

std::string NodeDir(int node) { return Numbered(kClassDir + "video", node); }

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string FirstLine(const std::string& path) {
  std::string text;
  if (!ReadFile(path, &text)) return {};
  return text.substr(0, text.find('\n'));
}

// Asks the node itself; false when it cannot be opened.
bool QueryCapabilities(int node, v4l2_capability* caps) {
  int fd = ::open(DevicePath(node).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do {
    result = ::ioctl(fd, VIDIOC_QUERYCAP, caps);
  } while (result < 0 && errno == EINTR);
  ::close(fd);
  return result == 0;
}

}  // namespace

std::string DevicePath(int node) { return Numbered("/dev/video", node); }

std::vector<CaptureNode> ListCaptureNodes() {
  std::vector<CaptureNode> nodes;
  DIR* dir = ::opendir(kClassDir.c_str());
  if (dir == nullptr) return nodes;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("video", 0) != 0 || name.size() == 5 ||
        name.find_first_not_of("0123456789", 5) != std::string::npos || name.size() > 14)
      continue;
    const int number = std::atoi(name.c_str() + 5);
    v4l2_capability caps{};
    CaptureNode node{number, {}};
    if (QueryCapabilities(number, &caps)) {
      const std::uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
      if (!(device & V4L2_CAP_VIDEO_CAPTURE)) continue;
      const auto* card = reinterpret_cast<const char*>(caps.card);
      node.card.assign(card, strnlen(card, sizeof caps.card));
    } else {
      if (FirstLine(NodeDir(number) + "/index") != "0") continue;
      node.card = FirstLine(NodeDir(number) + "/name");
    }
    nodes.push_back(std::move(node));
  }
  ::closedir(dir);
  // Over pointers: the vector iterators' comparison is a GNU-unique symbol in unoptimised builds.
  std::sort(nodes.data(), nodes.data() + nodes.size(),
            [](const CaptureNode& a, const CaptureNode& b) { return a.number < b.number; });
  return nodes;
}

// device is the VideoControl interface; its parent directory is the USB device.
std::string ProductName(int node) { return FirstLine(NodeDir(node) + "/device/../product"); }

bool ReadDescriptors(int node, std::vector<std::uint8_t>* bytes, int* interfaceNumber) {
  const std::string number = FirstLine(NodeDir(node) + "/device/bInterfaceNumber");
  std::string text;
  if (number.empty() || !ReadFile(NodeDir(node) + "/device/../descriptors", &text)) return false;
  char* end = nullptr;
  *interfaceNumber = static_cast<int>(std::strtol(number.c_str(), &end, 16));
  if (end == number.c_str()) return false;
  bytes->assign(text.begin(), text.end());
  return true;
}

}  // namespace platform::linux_uvc
