// Enumeration of the capture nodes and what sysfs tells about each one's USB device.
#include "platform/linux/nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/xu_request.h"

namespace platform::linux_uvc {
namespace {

// Constant pointers, so that nothing of this file is destroyed at exit under a running caller.
constinit const char* gSys = "/sys";
constinit const char* gDev = "/dev";

// Paths on the stack: a listing allocates nothing but its names.
struct Path {
  char text[PATH_MAX];
};

[[gnu::format(printf, 2, 3)]] bool Format(Path* path, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(path->text, sizeof path->text, format, arguments);
  va_end(arguments);
  return n > 0 && static_cast<std::size_t>(n) < sizeof path->text;
}

// Closes on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};
struct Directory {
  DIR* dir;
  ~Directory() {
    if (dir != nullptr) ::closedir(dir);
  }
};

// Up to size - 1 bytes of the file, zero-terminated, cut at the first line's end; -1 when it
// cannot be read. Plain read: sysfs attributes are small, and a stream would buffer 8 KiB.
int ReadLine(const Path& path, char* text, std::size_t size) {
  const Descriptor file{::open(path.text, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return -1;
  std::size_t used = 0;
  while (used + 1 < size) {
    const ssize_t n = ::read(file.fd, text + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text[used] = '\0';
  if (char* end = static_cast<char*>(std::memchr(text, '\n', used))) *end = '\0';
  return static_cast<int>(std::strlen(text));
}

// A whole number in the base with nothing after it but the line's end.
bool ReadNumber(const Path& path, int base, int* value) {
  char text[32];
  if (ReadLine(path, text, sizeof text) <= 0) return false;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text, &end, base);
  if (end == text || *end != '\0' || errno != 0 || number < 0 || number > 0xFFFF) return false;
  *value = static_cast<int>(number);
  return true;
}

bool ReadWhole(const Path& path, std::vector<std::uint8_t>* bytes) {
  const Descriptor file{::open(path.text, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  std::size_t used = 0;
  bytes->resize(1024);
  for (;;) {
    if (used == bytes->size()) bytes->resize(2 * used);
    const ssize_t n = ::read(file.fd, bytes->data() + used, bytes->size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes->resize(used);
  return true;
}

// "videoN" with N of one to nine digits.
bool NodeNumber(const char* name, int* number) {
  if (std::strncmp(name, "video", 5) != 0) return false;
  const std::size_t digits = std::strlen(name + 5);
  if (digits == 0 || digits > 9 || std::strspn(name + 5, "0123456789") != digits) return false;
  *number = std::atoi(name + 5);
  return true;
}

// Asks the node itself; false when it cannot be opened.
bool QueryCapabilities(int node, v4l2_capability* caps) {
  const Descriptor file{OpenNode(node, O_RDONLY | O_NONBLOCK)};
  return file.fd >= 0 && DriverIoctl(file.fd, VIDIOC_QUERYCAP, caps) == 0;
}

}  // namespace

int OpenNode(int node, int flags) {
  Path path;
  if (!Format(&path, "%s/video%d", gDev, node)) return errno = ENAMETOOLONG, -1;
  return ::open(path.text, flags | O_CLOEXEC);
}

std::vector<CaptureNode> ListCaptureNodes() {
  std::vector<CaptureNode> nodes;
  Path folder;
  if (!Format(&folder, "%s/class/video4linux", gSys)) return nodes;
  const Directory walk{::opendir(folder.text)};
  if (walk.dir == nullptr) return nodes;
  while (const dirent* entry = ::readdir(walk.dir)) {
    int number = 0;
    if (!NodeNumber(entry->d_name, &number)) continue;
    v4l2_capability caps{};
    const char* card = reinterpret_cast<const char*>(caps.card);
    std::size_t cardLength = 0;
    char name[sizeof caps.card + 1];
    if (QueryCapabilities(number, &caps)) {
      const std::uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
      if (!(device & V4L2_CAP_VIDEO_CAPTURE)) continue;
      cardLength = strnlen(card, sizeof caps.card);
    } else {
      Path attribute;
      char index[8];
      if (!Format(&attribute, "%s/video%d/index", folder.text, number) ||
          ReadLine(attribute, index, sizeof index) != 1 || index[0] != '0')
        continue;
      const int n = Format(&attribute, "%s/video%d/name", folder.text, number)
                        ? ReadLine(attribute, name, sizeof name) : -1;
      card = name;
      cardLength = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    nodes.push_back(CaptureNode{number, std::string(card, cardLength)});
  }
  // By number, not by name: video10 comes after video2. Over pointers: the vector iterators'
  // comparison is a GNU-unique symbol in unoptimised builds.
  std::sort(nodes.data(), nodes.data() + nodes.size(),
            [](const CaptureNode& a, const CaptureNode& b) { return a.number < b.number; });
  return nodes;
}

// device is the VideoControl interface; its parent directory is the USB device.
std::string ProductName(int node) {
  Path path;
  char text[256];
  if (!Format(&path, "%s/class/video4linux/video%d/device/../product", gSys, node)) return {};
  const int n = ReadLine(path, text, sizeof text);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool ReadOpenedDevice(int fd, OpenedDevice* device) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  Path interface, path;
  if (!Format(&interface, "%s/dev/char/%u:%u/device", gSys, major(status.st_rdev), minor(status.st_rdev)))
    return false;
  int bus = 0, address = 0;
  // bInterfaceNumber is hexadecimal in sysfs; the rest decimal.
  if (!Format(&path, "%s/bInterfaceNumber", interface.text) || !ReadNumber(path, 16, &device->interfaceNumber) ||
      !Format(&path, "%s/../bConfigurationValue", interface.text) || !ReadNumber(path, 10, &device->configuration) ||
      !Format(&path, "%s/../busnum", interface.text) || !ReadNumber(path, 10, &bus) ||
      !Format(&path, "%s/../devnum", interface.text) || !ReadNumber(path, 10, &address) ||
      !Format(&path, "%s/../descriptors", interface.text) || !ReadWhole(path, &device->descriptors))
    return false;
  device->key = DeviceKey{static_cast<std::uint16_t>(bus), static_cast<std::uint16_t>(address)};
  return true;
}

bool DevicePresent(const DeviceKey& key) {
  Path path;
  return key.address != 0 && Format(&path, "%s/bus/usb/%03u/%03u", gDev, key.bus, key.address) &&
         ::access(path.text, F_OK) == 0;
}

void SetRootsForTesting(const char* sys, const char* dev) {
  gSys = sys != nullptr ? sys : "/sys";
  gDev = dev != nullptr ? dev : "/dev";
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (valid && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) valid = false;
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace platform::linux_uvc
