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
#include <cstdlib>
#include <cstring>

#include "platform/linux/xu_request.h"

namespace platform::linux_uvc {
namespace {

// Constant pointers, so that nothing of this file is destroyed at exit under a running caller.
constinit const char* gSys = "/sys";
constinit const char* gDev = "/dev";

// Paths on the stack, joined by hand: a listing allocates nothing but its names, and formatting
// would cost more than the rest of the walk's own work.
struct Path {
  char text[PATH_MAX];
  std::size_t length;
  bool fits;
};

void Append(Path& path, const char* part) {
  while (*part != '\0' && path.length + 1 < sizeof path.text) path.text[path.length++] = *part++;
  path.fits = path.fits && *part == '\0';
  path.text[path.length] = '\0';
}

void Append(Path& path, unsigned number) {
  char digits[12];
  std::size_t n = sizeof digits - 1;
  digits[n] = '\0';
  do {
    digits[--n] = static_cast<char>('0' + number % 10);
  } while ((number /= 10) != 0);
  Append(path, digits + n);
}

// False when the path does not fit.
template <typename... Parts>
bool Join(Path* path, const Parts&... parts) {
  path->length = 0;
  path->fits = true;
  path->text[0] = '\0';
  (Append(*path, parts), ...);
  return path->fits;
}

// Digits at *at, moved past them; false when there are none or too many.
bool Number(const char** at, unsigned* value) {
  const char* p = *at;
  unsigned n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n > 0xFFFFFFu) return false;
    n = n * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == *at) return false;
  *at = p;
  *value = n;
  return true;
}

// "A<separator>B" and nothing more.
bool NumberPair(const char* text, char separator, unsigned* a, unsigned* b) {
  return Number(&text, a) && *text++ == separator && Number(&text, b) && *text == '\0';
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
int ReadLine(int folder, const char* path, char* text, std::size_t size) {
  const Descriptor file{::openat(folder, path, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return -1;
  ssize_t n;
  do {
    n = ::read(file.fd, text, size - 1);  // sysfs gives an attribute whole in one read
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  text[n] = '\0';
  if (char* end = static_cast<char*>(std::memchr(text, '\n', static_cast<std::size_t>(n)))) *end = '\0';
  return static_cast<int>(std::strlen(text));
}

bool ReadWhole(int folder, const char* path, std::vector<std::uint8_t>* bytes) {
  const Descriptor file{::openat(folder, path, O_RDONLY | O_CLOEXEC)};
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

bool IsCapture(const v4l2_capability& caps) {
  const std::uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  return (device & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// Asks the node itself, and identifies a capture node's registration; false when it cannot be
// opened.
bool QueryCapabilities(int node, v4l2_capability* caps, NodeIdentity* identity) {
  const Descriptor file{OpenNode(node, O_RDONLY | O_NONBLOCK)};
  if (file.fd < 0 || DriverIoctl(file.fd, VIDIOC_QUERYCAP, caps) != 0) return false;
  if (IsCapture(*caps)) IdentifyNode(file.fd, identity);
  return true;
}

}  // namespace

int OpenNode(int node, int flags) {
  Path path;
  if (!Join(&path, gDev, "/video", static_cast<unsigned>(node))) return errno = ENAMETOOLONG, -1;
  return ::open(path.text, flags | O_CLOEXEC);
}

std::vector<CaptureNode> ListCaptureNodes() {
  std::vector<CaptureNode> nodes;
  Path folder;
  if (!Join(&folder, gSys, "/class/video4linux")) return nodes;
  const Directory walk{::opendir(folder.text)};
  if (walk.dir == nullptr) return nodes;
  while (const dirent* entry = ::readdir(walk.dir)) {
    int number = 0;
    if (!NodeNumber(entry->d_name, &number)) continue;
    v4l2_capability caps{};
    const char* card = reinterpret_cast<const char*>(caps.card);
    std::size_t cardLength = 0;
    char name[sizeof caps.card + 1];
    NodeIdentity identity;
    if (QueryCapabilities(number, &caps, &identity)) {
      if (!IsCapture(caps)) continue;
      cardLength = strnlen(card, sizeof caps.card);
    } else {
      Path attribute;
      char index[8];
      if (!Join(&attribute, folder.text, "/video", static_cast<unsigned>(number), "/index") ||
          ReadLine(AT_FDCWD, attribute.text, index, sizeof index) != 1 || index[0] != '0')
        continue;
      const int n = Join(&attribute, folder.text, "/video", static_cast<unsigned>(number), "/name")
                        ? ReadLine(AT_FDCWD, attribute.text, name, sizeof name) : -1;
      card = name;
      cardLength = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    nodes.push_back(CaptureNode{number, std::string(card, cardLength), identity});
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
  char text[4096];  // a sysfs attribute is at most a page
  if (!Join(&path, gSys, "/class/video4linux/video", static_cast<unsigned>(node), "/device/../product")) return {};
  const int n = ReadLine(AT_FDCWD, path.text, text, sizeof text);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool ReadOpenedDevice(int fd, OpenedDevice* device) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  Path interface, path;
  char target[PATH_MAX], dev[32];
  if (!Join(&interface, gSys, "/dev/char/", major(status.st_rdev), ":", minor(status.st_rdev), "/device")) return false;
  // The interface's own name says its configuration and number: BUS-PORTS:CONFIG.INTERFACE.
  const ssize_t n = ::readlink(interface.text, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* name = std::strrchr(target, ':');
  unsigned configuration = 0, number = 0;
  if (name == nullptr || !NumberPair(name + 1, '.', &configuration, &number) || configuration > 255 || number > 255)
    return false;
  // The USB device's folder, walked to once. Its own device number: a replug gets another.
  if (!Join(&path, interface.text, "/..")) return false;
  const Descriptor usb{::open(path.text, O_PATH | O_DIRECTORY | O_CLOEXEC)};
  unsigned devMajor = 0, devMinor = 0;
  if (usb.fd < 0 || ReadLine(usb.fd, "dev", dev, sizeof dev) <= 0 || !NumberPair(dev, ':', &devMajor, &devMinor) ||
      !ReadWhole(usb.fd, "descriptors", &device->descriptors))
    return false;
  device->configuration = static_cast<int>(configuration);
  device->interfaceNumber = static_cast<int>(number);
  device->key = DeviceKey{devMajor, devMinor};
  return true;
}

bool IdentifyNode(int fd, NodeIdentity* identity) {
  struct stat node {};
  struct stat link {};
  Path path;
  if (::fstat(fd, &node) != 0 || !Join(&path, gSys, "/dev/char/", major(node.st_rdev), ":", minor(node.st_rdev)) ||
      ::lstat(path.text, &link) != 0)
    return false;
  *identity = NodeIdentity{static_cast<std::uint64_t>(node.st_rdev), static_cast<std::uint64_t>(link.st_ino),
                           static_cast<std::int64_t>(link.st_ctim.tv_sec) * 1000000000 + link.st_ctim.tv_nsec};
  return identity->link != 0;
}

bool DevicePresent(const DeviceKey& key) {
  Path path;
  return (key.major != 0 || key.minor != 0) && Join(&path, gSys, "/dev/char/", key.major, ":", key.minor) &&
         ::faccessat(AT_FDCWD, path.text, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

void SetRootsForTesting(const char* sys, const char* dev) {
  gSys = sys != nullptr ? sys : "/sys";
  gDev = dev != nullptr ? dev : "/dev";
}

}  // namespace platform::linux_uvc
