// Lays out the cameras of a World as sysfs and /dev show them, and answers for the kernel where
// the backend asks it about a node: the driver's ioctls, the open of a node only root may open,
// and the device number fstat gives an opened node.
#include "world.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"
#include "support/alloc_fault.h"

namespace linux_world {

namespace fs = std::filesystem;

namespace {

World* gWorld = nullptr;
std::uint32_t gWorldsMade = 0;
constexpr unsigned kVideoMajor = 81;

// The path an open descriptor stands for; false when it has none. No heap: the backend's own
// allocations may be failing meanwhile.
bool PathOf(int fd, char (&path)[PATH_MAX]) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return true;
}

// N when path is devRoot's "videoN"; *gone when the entry was removed since it was opened.
bool NodeOfPath(const std::string& devRoot, const char* path, int* number, bool* gone = nullptr) {
  const std::size_t n = devRoot.size();
  if (std::strncmp(path, devRoot.c_str(), n) != 0 || std::strncmp(path + n, "/video", 6) != 0) return false;
  char* end = nullptr;
  const long value = std::strtol(path + n + 6, &end, 10);
  if (end == path + n + 6 || (*end != '\0' && std::strcmp(end, " (deleted)") != 0)) return false;
  *number = static_cast<int>(value);
  if (gone != nullptr) *gone = *end != '\0';
  return true;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool IsUvc(const Camera& camera) { return camera.driver == "uvcvideo"; }

void ForgetKeptLengths() {
  platform::linux_uvc::SetRootsForTesting("/nonexistent", "/nonexistent");
  platform::linux_uvc::ForgetGoneDevices();
  platform::linux_uvc::SetRootsForTesting(nullptr, nullptr);
}

}  // namespace

// The calls the world answers in the kernel's place; bound below to the program's open, openat
// and fstat, and to the backend's ioctl.
struct Interposed {
  static int Open(int folder, const char* path, int flags, mode_t mode) {
    int number = 0;
    const Node* node = nullptr;
    if (gWorld != nullptr && path != nullptr && NodeOfPath(gWorld->devRoot_, path, &number) &&
        gWorld->Owner(number, &node) != nullptr && node->access == Access::Denied)
      return errno = EACCES, -1;
    const int fd = static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    if (fd >= 0) Meanwhile(fd);
    return fd;
  }

  // A node is a character device of major 81 and the minor its sysfs folder says. (fstatat is
  // another function of the C library, not this one again.)
  static int Fstat(int fd, struct stat* status) {
    if (::fstatat(fd, "", status, AT_EMPTY_PATH) != 0) return -1;
    char path[PATH_MAX];
    int number = 0;
    if (gWorld != nullptr && PathOf(fd, path) && NodeOfPath(gWorld->devRoot_, path, &number)) {
      status->st_mode = S_IFCHR | (status->st_mode & 07777);
      status->st_rdev = makedev(kVideoMajor, gWorld->Minor(number));
    }
    return 0;
  }

  static int Ioctl(int fd, unsigned long request, void* argument) {
    hltest::PauseAllocationFaults(true);  // the driver's work does not fail the library's allocations
    const int result = gWorld != nullptr ? gWorld->Ioctl(fd, request, argument) : (errno = ENOTTY, -1);
    const int error = errno;
    hltest::PauseAllocationFaults(false);
    errno = error;
    return result;
  }

  // Runs the world's meanwhile while fd, a file of the world, is open; never inside itself.
  static void Meanwhile(int fd) {
    static bool inside = false;
    char path[PATH_MAX];
    if (gWorld == nullptr || !gWorld->meanwhile || inside || !PathOf(fd, path) ||
        std::strncmp(path, gWorld->root_.c_str(), gWorld->root_.size()) != 0)
      return;
    const int error = errno;
    inside = true;
    hltest::PauseAllocationFaults(true);
    gWorld->meanwhile();
    hltest::PauseAllocationFaults(false);
    inside = false;
    errno = error;
  }
};

std::vector<std::uint8_t> DescriptorsOf(const Camera& camera) {
  if (!camera.descriptors.empty()) return camera.descriptors;
  std::vector<std::uint8_t> set = vm::DeviceDescriptor(camera.product.has_value());
  auto config = vm::ConfigurationDescriptor(camera.layout, camera.videoControl, camera.formats, camera.extraUnits);
  config[5] = camera.configuration;  // bConfigurationValue
  set.insert(set.end(), config.begin(), config.end());
  return set;
}

World::World(std::vector<Camera> cameras) {
  if (gWorld != nullptr) throw std::logic_error("one linux_world::World at a time");
  std::string folder = (fs::temp_directory_path() / "hl-linux-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make " + folder);
  root_ = folder;
  gWorld = this;
  try {
    root_ = fs::canonical(folder).string();  // as /proc/self/fd shows the world's files
    sysRoot_ = root_ + "/sys";
    devRoot_ = root_ + "/dev";
    for (const char* dir : {"sys/class/video4linux", "sys/dev/char", "sys/devices", "dev", "retired"})
      fs::create_directories(Path(dir));
    minorBase_ = (gWorldsMade++ % 4096) * 256;
    platform::linux_uvc::SetRootsForTesting(sysRoot_.c_str(), devRoot_.c_str());
    platform::linux_uvc::ForgetGoneDevices();  // no device plugged yet: every kept length goes
    platform::linux_uvc::SetIoctlForTesting(Interposed::Ioctl);
    for (Camera& camera : cameras) Plug(std::move(camera));
  } catch (...) {
    Clear();
    throw;
  }
}

World::~World() { Clear(); }

void World::Clear() {
  platform::linux_uvc::SetIoctlForTesting(nullptr);
  platform::linux_uvc::SetRootsForTesting(nullptr, nullptr);
  gWorld = nullptr;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
  ForgetKeptLengths();
}

std::string World::DeviceFolder(const Camera& camera) const {
  return IsUvc(camera) ? "sys/devices/pci0000:00/0000:00:14.0/usb1/" + camera.usb : "sys/devices/platform/" + camera.usb;
}

// A USB camera's nodes stand in its VideoControl interface's folder (BUS-PORT:CONFIG.INTERFACE).
std::string World::NodeFolder(const Camera& camera, int node) const {
  std::string parent = DeviceFolder(camera);
  if (IsUvc(camera))
    parent += "/" + camera.usb + ":" + std::to_string(camera.configuration) + "." + std::to_string(camera.videoControl);
  return parent + "/video4linux/video" + std::to_string(node);
}

// /sys/dev/char/MAJOR:MINOR of a node: the link whose inode and change time tell a registration.
std::string World::NodeLink(int node) const {
  return "sys/dev/char/" + std::to_string(kVideoMajor) + ":" + std::to_string(Minor(node));
}

std::string World::Retired() { return Path("retired/" + std::to_string(++retired_)); }

const World::Plugged* World::Owner(int number, const Node** node) const {
  for (const Plugged& p : cameras_) {
    if (!p.present) continue;
    for (const Node& n : p.camera.nodes)
      if (n.number == number) {
        if (node != nullptr) *node = &n;
        return &p;
      }
  }
  return nullptr;
}

void World::LayOut(const Camera& camera) {
  const std::string device = DeviceFolder(camera);
  fs::create_directories(Path(device));
  // sysfs's links are relative, as the kernel makes them.
  const auto link = [&](const std::string& target, const std::string& at) { fs::create_symlink(target, Path(at)); };
  if (IsUvc(camera)) {
    link("../../" + device.substr(4), "sys/dev/char/" + camera.number);
  }
  for (const Node& node : camera.nodes) {
    const std::string folder = NodeFolder(camera, node.number);
    fs::create_directories(Path(folder));
    const std::string parent = fs::path(folder).parent_path().parent_path().filename().string();
    link("../../../" + parent, folder + "/device");
    link("../../" + folder.substr(4), "sys/class/video4linux/video" + std::to_string(node.number));
    link("../../" + folder.substr(4), NodeLink(node.number));
    if (node.access != Access::Missing) WriteFile(Path("dev/video" + std::to_string(node.number)), "");
  }
}

void World::Remove(const Camera& camera) {
  std::error_code ignored;
  for (const Node& node : camera.nodes) {
    const std::string number = std::to_string(node.number);
    // Kept aside, not deleted, so that the file system does not give its inode to the next link.
    fs::rename(Path(NodeLink(node.number)), Retired(), ignored);
    fs::remove(Path("sys/class/video4linux/video" + number), ignored);
    fs::remove(Path("dev/video" + number), ignored);
  }
  if (IsUvc(camera)) fs::remove(Path("sys/dev/char/" + camera.number), ignored);
  fs::remove_all(Path(DeviceFolder(camera)), ignored);
}

std::size_t World::Plug(Camera camera) {
  cameras_.push_back({std::move(camera), true});
  const std::size_t i = cameras_.size() - 1;
  LayOut(cameras_[i].camera);
  Rewrite(i);
  return i;
}

void World::Unplug(std::size_t i) {
  Remove(cameras_[i].camera);
  cameras_[i].present = false;
}

void World::Replug(std::size_t i) {
  Unplug(i);
  cameras_[i].present = true;
  LayOut(cameras_[i].camera);
  Rewrite(i);
}

bool World::ReplugReusingInodes(std::size_t i) {
  bool sameSecond = true;
  for (const Node& node : cameras_[i].camera.nodes) {
    const std::string link = Path(NodeLink(node.number));
    struct stat before {};
    struct stat after {};
    ::lstat(link.c_str(), &before);
    // The change time moves by the kernel's clock tick, a few milliseconds.
    for (int tries = 0; tries < 1000; ++tries) {
      ::utimensat(AT_FDCWD, link.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
      ::lstat(link.c_str(), &after);
      if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
      ::usleep(1000);
    }
    sameSecond = sameSecond && after.st_ctim.tv_sec == before.st_ctim.tv_sec;
  }
  Rewrite(i);
  return sameSecond;
}

void World::Rewrite(std::size_t i) {
  const Camera& camera = cameras_[i].camera;
  const std::string device = DeviceFolder(camera);
  if (IsUvc(camera)) {
    const std::vector<std::uint8_t> set = DescriptorsOf(camera);
    WriteFile(Path(device + "/descriptors"), std::string(set.begin(), set.end()));
    WriteFile(Path(device + "/dev"), camera.number + "\n");
    std::error_code ignored;
    if (camera.product) WriteFile(Path(device + "/product"), *camera.product + "\n");
    else fs::remove(Path(device + "/product"), ignored);
  }
  for (std::size_t n = 0; n < camera.nodes.size(); ++n) {
    const std::string folder = NodeFolder(camera, camera.nodes[n].number);
    WriteFile(Path(folder + "/index"), std::to_string(n) + "\n");
    WriteFile(Path(folder + "/name"), camera.card + "\n");
    WriteFile(Path(folder + "/dev"), std::to_string(kVideoMajor) + ":" + std::to_string(Minor(camera.nodes[n].number)) + "\n");
  }
}

int World::Ioctl(int fd, unsigned long request, void* argument) {
  char path[PATH_MAX];
  int number = 0;
  bool gone = false;
  if (!PathOf(fd, path) || !NodeOfPath(devRoot_, path, &number, &gone)) return errno = ENOTTY, -1;
  Interposed::Meanwhile(fd);
  if (interruptions > 0) return --interruptions, errno = EINTR, -1;
  const Node* node = nullptr;
  const Plugged* owner = gone ? nullptr : Owner(number, &node);
  if (request == UVCIOC_CTRL_QUERY) {
    auto* q = static_cast<uvc_xu_control_query*>(argument);
    queries.push_back({number, q->unit, q->selector, q->query, q->size, {}});
    if (q->query == UVC_SET_CUR) queries.back().sent.assign(q->data, q->data + q->size);
  }
  if (owner == nullptr) return errno = ENODEV, -1;
  Camera& camera = cameras_[static_cast<std::size_t>(owner - cameras_.data())].camera;
  if (request == VIDIOC_QUERYCAP) {
    auto* caps = static_cast<v4l2_capability*>(argument);
    *caps = {};
    std::memcpy(caps->driver, camera.driver.data(), std::min(camera.driver.size(), sizeof caps->driver - 1));
    std::memcpy(caps->card, camera.card.data(), std::min(camera.card.size(), sizeof caps->card - 1));
    // capabilities: what every node of the device can do; device_caps: this node's own.
    for (const Node& n : camera.nodes) caps->capabilities |= n.deviceCaps;
    caps->capabilities |= V4L2_CAP_DEVICE_CAPS;
    caps->device_caps = node->deviceCaps;
    return 0;
  }
  if (request != UVCIOC_CTRL_QUERY || !IsUvc(camera) || (node->deviceCaps & V4L2_CAP_VIDEO_CAPTURE) == 0)
    return errno = ENOTTY, -1;
  auto* q = static_cast<uvc_xu_control_query*>(argument);
  if (camera.failWith != 0) return errno = camera.failWith, -1;
  const auto control = std::find_if(camera.controls.begin(), camera.controls.end(),
                                    [&](const Control& c) { return c.unit == q->unit && c.selector == q->selector; });
  if (control == camera.controls.end()) return errno = ENOENT, -1;
  std::vector<std::uint8_t>& value = control->value;
  if (q->query == UVC_GET_LEN) {
    if (q->size != 2) return errno = ENOBUFS, -1;
    q->data[0] = static_cast<std::uint8_t>(value.size());
    q->data[1] = static_cast<std::uint8_t>(value.size() >> 8);
    return 0;
  }
  if (q->size != value.size()) return errno = ENOBUFS, -1;
  if (q->query == UVC_GET_CUR) std::copy(value.begin(), value.end(), q->data);
  else if (q->query == UVC_SET_CUR) std::copy(q->data, q->data + q->size, value.begin());
  else return errno = EINVAL, -1;
  return 0;
}

platform::Hresult World::Bind(std::size_t position, platform::Object** filter, std::u16string* name,
                              const std::function<void()>& between) {
  const platform::Table& t = platform::NativeTable();
  platform::Object *devices = nullptr, *walk = nullptr, *moniker = nullptr, *bag = nullptr;
  *filter = nullptr;
  platform::Hresult hr = t.createSystemDeviceEnum(&devices);
  if (!platform::Failed(hr)) hr = t.createVideoInputEnum(devices, &walk);
  t.release(devices);
  for (std::size_t i = 0; hr == platform::HR_OK && i <= position; ++i) {
    t.release(moniker);
    moniker = nullptr;
    hr = t.next(walk, &moniker);
  }
  if (hr == platform::HR_OK) hr = t.bindToStorage(moniker, &bag);
  std::u16string read;
  if (hr == platform::HR_OK) hr = t.readString(bag, "FriendlyName", &read);
  t.release(bag);
  if (name != nullptr) *name = read;
  if (between) between();
  if (hr == platform::HR_OK) hr = t.bindToObject(moniker, filter);
  t.release(moniker);
  t.release(walk);
  return hr;
}

}  // namespace linux_world

// The program's own open, openat and fstat, which the backend calls: the world's answers where
// they name one of its nodes, the system's otherwise.
extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const auto mode = static_cast<mode_t>((flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0);
  va_end(arguments);
  return linux_world::Interposed::Open(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const auto mode = static_cast<mode_t>((flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0);
  va_end(arguments);
  return linux_world::Interposed::Open(folder, path, flags, mode);
}

extern "C" int fstat(int fd, struct stat* status) noexcept { return linux_world::Interposed::Fstat(fd, status); }
