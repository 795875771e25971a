// The node walk and the binding of a node on a sysfs and /dev laid out by the test: the order
// of the nodes, which of them are listed, the topology read through the opened node's own USB
// device, and the descriptors, none of which is left open or passed to a program the host runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"
#include "platform/node_header.h"
#include "platform/platform.h"
#include "support/alloc_fault.h"
#include "vm/camera_layout.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::linux_uvc;

constexpr std::uint32_t kCapture = 0x04200001, kMetadata = 0x04a00000;

struct Capabilities {
  const char* driver;
  const char* card;
  std::uint32_t deviceCaps;
};
std::map<int, Capabilities> gCapabilities;  // by node number; a node without one is no V4L2 node
std::string gRoot, gSysRoot, gDevRoot;  // the roots the backend is given must outlive its use
std::map<std::string, std::string> gInterfaces;  // a USB device's name: its interface folder
bool gRunChild = false;
int gLengthQueries = 0;
std::vector<std::string> gChildSaw;  // what a program started during an ioctl had open

// The path an open descriptor stands for.
std::string PathOf(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Starts a shell that lists the descriptors it inherited, as a host's child would inherit them.
void RunChild() {
  const std::string out = gRoot + "/child.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", ("for f in /proc/self/fd/*; do readlink $f; done >" + out).c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find(gRoot) != std::string::npos && line.find("child.txt") == std::string::npos) gChildSaw.push_back(line);
}

}  // namespace

// Every open and openat of the program, so that a child can be started while each file the
// backend reads is open: the backend calls them, which these definitions stand in for.
namespace {
int OpenAndRunChild(int folder, const char* path, int flags, mode_t mode) {
  const int fd = static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
  static bool inside = false;
  if (fd >= 0 && gRunChild && !inside && PathOf(fd).rfind(gRoot, 0) == 0 && PathOf(fd).find("child") == std::string::npos) {
    const int saved = errno;
    inside = true;
    hltest::PauseAllocationFaults(true);
    RunChild();
    hltest::PauseAllocationFaults(false);
    inside = false;
    errno = saved;
  }
  return fd;
}
}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const auto mode = static_cast<mode_t>((flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0);
  va_end(arguments);
  return OpenAndRunChild(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const auto mode = static_cast<mode_t>((flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0);
  va_end(arguments);
  return OpenAndRunChild(folder, path, flags, mode);
}

namespace {

int FakeIoctl(int fd, unsigned long request, void* argument) {
  hltest::PauseAllocationFaults(true);  // the driver's own work does not fail the library's allocations
  struct Resume {
    ~Resume() { hltest::PauseAllocationFaults(false); }
  } resume;
  if (gRunChild) RunChild();
  const std::string path = PathOf(fd);
  const std::size_t at = path.rfind("/video");
  const auto found = at == std::string::npos ? gCapabilities.end() : gCapabilities.find(std::atoi(path.c_str() + at + 6));
  if (request == VIDIOC_QUERYCAP && found != gCapabilities.end()) {
    auto* caps = static_cast<v4l2_capability*>(argument);
    *caps = {};
    std::memcpy(caps->driver, found->second.driver, std::strlen(found->second.driver));
    std::memcpy(caps->card, found->second.card, std::strlen(found->second.card));
    caps->capabilities = found->second.deviceCaps | V4L2_CAP_DEVICE_CAPS;
    caps->device_caps = found->second.deviceCaps;
    return 0;
  }
  if (request == UVCIOC_CTRL_QUERY && found != gCapabilities.end()) {
    auto* q = static_cast<uvc_xu_control_query*>(argument);
    if (q->query == UVC_GET_LEN) q->data[0] = 4, q->data[1] = 0, ++gLengthQueries;
    return 0;
  }
  return errno = ENOTTY, -1;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class LinuxNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folder = ::testing::TempDir() + "hl-nodes-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    gRoot = folder;
    for (const char* dir : {"sys/class/video4linux", "sys/dev/char", "sys/devices", "dev/bus/usb/001"})
      fs::create_directories(gRoot + "/" + dir);
    gCapabilities.clear();
    gInterfaces.clear();
    gChildSaw.clear();
    gRunChild = false;
    gSysRoot = gRoot + "/sys";
    gDevRoot = gRoot + "/dev";
    SetRootsForTesting(gSysRoot.c_str(), gDevRoot.c_str());
    SetIoctlForTesting(FakeIoctl);
  }
  void TearDown() override {
    SetRootsForTesting(nullptr, nullptr);
    SetIoctlForTesting(nullptr);
    fs::remove_all(gRoot);
  }

  static void Write(const std::string& path, const std::string& text) { std::ofstream(gRoot + "/" + path) << text; }
  static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(gRoot + "/" + path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
  }

  // A USB device folder and its interface folder (named BUS-PORT:CONFIG.INTERFACE), as sysfs
  // shows them; the device's number is 189:minor.
  static void Device(const std::string& name, vm::Layout layout, int interface = 0, int minor = 5,
                     int configuration = 1) {
    const std::string dir = "sys/devices/" + name;
    const std::string folder = name + ":" + std::to_string(configuration) + "." + std::to_string(interface);
    gInterfaces[name] = gRoot + "/" + dir + "/" + folder;
    fs::create_directories(gInterfaces[name]);
    std::vector<std::uint8_t> set = vm::DeviceDescriptor(true);
    auto config = vm::ConfigurationDescriptor(layout, static_cast<std::uint8_t>(interface));
    config[5] = static_cast<std::uint8_t>(configuration);
    set.insert(set.end(), config.begin(), config.end());
    WriteBytes(dir + "/descriptors", set);
    Write(dir + "/dev", "189:" + std::to_string(minor) + "\n");
    Write(dir + "/product", name + " product\n");
    fs::create_directories(gRoot + "/sys/dev/char/189:" + std::to_string(minor));
  }
  // Node videoN: its class folder (index, name, its device's interface) and, when it can be
  // opened, its /dev entry (a plain file: the fake driver answers for it).
  static void Node(int number, const std::string& device, int index, bool openable) {
    const std::string dir = "sys/class/video4linux/video" + std::to_string(number);
    fs::create_directories(gRoot + "/" + dir);
    Write(dir + "/index", std::to_string(index) + "\n");
    Write(dir + "/name", "sysfs name " + std::to_string(number) + "\n");
    if (!device.empty()) fs::create_directory_symlink(gInterfaces[device], gRoot + "/" + dir + "/device");
    if (openable) Write("dev/video" + std::to_string(number), "");
  }
  // What /sys/dev/char says the opened nodes are (all plain files here: device number 0:0): a
  // node's folder whose device is that USB device's interface. A new registration of the node
  // each time, as a replug makes: the old folder is kept aside, so its inode is not reused.
  static void OpenedNodesAre(const std::string& device) {
    static int registrations = 0;
    const std::string dir = gRoot + "/sys/dev/char/0:0";
    fs::create_directories(gRoot + "/retired");
    if (fs::exists(dir)) fs::rename(dir, gRoot + "/retired/" + std::to_string(++registrations));
    fs::create_directories(dir);
    fs::create_directory_symlink(gInterfaces[device], dir + "/device");
  }

  static std::string Listing() {
    std::string text;
    for (const CaptureNode& node : ListCaptureNodes())
      text += (text.empty() ? "" : ", ") + std::to_string(node.number) + " " + node.card;
    return text;
  }

  // Walks the nodes through the seam as the enumeration does and binds the first one, after
  // reading its name.
  static platform::Hresult BindFirst(platform::Object** filter, std::u16string* named = nullptr) {
    const auto& table = platform::NativeTable();
    platform::Object *devices = nullptr, *walk = nullptr, *moniker = nullptr, *bag = nullptr;
    *filter = nullptr;
    platform::Hresult hr = table.createSystemDeviceEnum(&devices);
    if (!platform::Failed(hr)) hr = table.createVideoInputEnum(devices, &walk);
    table.release(devices);
    if (hr == platform::HR_OK) hr = table.next(walk, &moniker);
    if (hr == platform::HR_OK) hr = table.bindToStorage(moniker, &bag);
    std::u16string name;
    if (hr == platform::HR_OK) hr = table.readString(bag, "FriendlyName", &name);
    if (named != nullptr) *named = name;
    table.release(bag);
    if (hr == platform::HR_OK) hr = table.bindToObject(moniker, filter);
    table.release(moniker);
    table.release(walk);
    return hr;
  }
  static std::uint32_t Nodes(platform::Object* filter) {
    const auto& table = platform::NativeTable();
    platform::Object* topology = nullptr;
    std::uint32_t count = 0;
    if (!platform::Failed(table.queryTopology(filter, &topology))) table.numNodes(topology, &count);
    table.release(topology);
    return count;
  }
};

TEST_F(LinuxNodes, CaptureNodesInNumberOrderWithoutMetadataNodes) {
  Device("1-1", vm::Layout::Bridge);
  gCapabilities = {{0, {"uvcvideo", "Cam A", kCapture}},  {1, {"uvcvideo", "Cam A", kMetadata}},
                   {10, {"uvcvideo", "Ten", kCapture}},   {11, {"uvcvideo", "Ten", kMetadata}},
                   {12, {"vivid", "Vivid", kCapture}},    {2, {"uvcvideo", "Two", kCapture}}};
  for (int number : {11, 2, 10, 0, 12, 1}) Node(number, "1-1", number % 2, true);
  // A camera whose nodes only root may open: its capture node is kept (binding it says why),
  // its metadata node is not.
  Node(4, "1-1", 0, false);
  Node(5, "1-1", 1, false);
  for (const char* other : {"vbi0", "video", "videox1", "video1234567890"}) fs::create_directories(gRoot + "/sys/class/video4linux/" + other);
  EXPECT_EQ(Listing(), "0 Cam A, 2 Two, 4 sysfs name 4, 10 Ten, 12 Vivid");
}

TEST_F(LinuxNodes, TheTopologyIsTheOpenedNodesOwnDeviceAtItsInterfaceInItsConfiguration) {
  struct Case {
    const char* what;
    const char* listedAs;  // the device sysfs names for the node at listing
    const char* opened;    // the device the opened descriptor turns out to be
    vm::Layout layout;
    int interface, configuration;
    std::uint32_t nodes;
  };
  const Case cases[] = {
      {"the same camera", "a", "a", vm::Layout::Bridge, 0, 1, 3},
      {"another camera under the number since", "a", "b", vm::Layout::TwoUnits, 0, 1, 4},
      {"VideoControl at interface 10", "c", "c", vm::Layout::Bridge, 10, 1, 3},
      {"VideoControl at interface 16", "d", "d", vm::Layout::TwoUnits, 16, 1, 4},
      {"configuration 2", "e", "e", vm::Layout::TwoUnits, 0, 2, 4},
  };
  for (const Case& c : cases) {
    fs::remove_all(gRoot + "/sys/class/video4linux/video0");
    Device("a", vm::Layout::Plain);
    Device(c.opened, c.layout, c.interface, 6, c.configuration);
    gCapabilities = {{0, {"uvcvideo", "Cam", kCapture}}};
    Node(0, c.listedAs, 0, true);
    OpenedNodesAre(c.opened);
    platform::Object* filter = nullptr;
    ASSERT_EQ(BindFirst(&filter), platform::HR_OK) << c.what;
    EXPECT_EQ(Nodes(filter), c.nodes) << c.what;
    platform::NativeTable().release(filter);
  }
}

// A control's length is kept for the USB device the opened node belongs to, across binds, and
// asked again of a device plugged in under the same node.
TEST_F(LinuxNodes, LengthsAreKeptForTheOpenedNodesDevice) {
  Device("a", vm::Layout::Bridge, 0, 5);
  Device("b", vm::Layout::Bridge, 0, 7);
  gCapabilities = {{0, {"uvcvideo", "Cam", kCapture}}};
  Node(0, "a", 0, true);
  struct Step {
    const char* opened;
    int asked;
  };
  for (const Step& step : {Step{"a", 1}, Step{"a", 0}, Step{"b", 1}, Step{"b", 0}}) {
    OpenedNodesAre(step.opened);
    platform::Object *filter = nullptr, *control = nullptr;
    ASSERT_EQ(BindFirst(&filter), platform::HR_OK);
    ASSERT_EQ(platform::NativeTable().queryControl(filter, &control), platform::HR_OK);
    std::uint8_t header[platform::KSP_NODE_SIZE];
    const platform::Guid set = {0xA917C75D, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
    // Control 4, GET, node 1.
    platform::EncodeNodeHeader({.set = set, .id = 4, .flags = platform::KSPROPERTY_TYPE_GET, .nodeId = 1}, header);
    std::uint8_t block[4] = {};
    std::uint32_t returned = 0;
    gLengthQueries = 0;
    EXPECT_EQ(platform::NativeTable().ksProperty(control, header, sizeof header, block, sizeof block, &returned),
              platform::HR_OK);
    EXPECT_EQ(gLengthQueries, step.asked) << step.opened;
    platform::NativeTable().release(control);
    platform::NativeTable().release(filter);
  }
  SetRootsForTesting("/nonexistent", "/nonexistent");
  ForgetGoneDevices();
}

// A node's name and topology are read once per registration of the node: the enumerations of the
// same registration take what the first one read; a new registration (a replug) is read again.
TEST_F(LinuxNodes, NameAndTopologyAreReadOncePerRegistrationOfTheNode) {
  Device("a", vm::Layout::TwoUnits);
  gCapabilities = {{0, {"uvcvideo", "Cam", kCapture}}};
  Node(0, "a", 0, true);
  OpenedNodesAre("a");
  struct Step {
    const char* what;
    bool registerAgain;
    std::uint32_t nodes;
  };
  const Step steps[] = {{"read", false, 4}, {"sysfs changed since: kept", false, 4}, {"replugged: read again", true, 0}};
  for (const Step& step : steps) {
    if (step.registerAgain) OpenedNodesAre("a");
    platform::Object* filter = nullptr;
    std::u16string name;
    ASSERT_EQ(BindFirst(&filter, &name), platform::HR_OK) << step.what;
    EXPECT_EQ(Nodes(filter), step.nodes) << step.what;
    EXPECT_EQ(name, step.registerAgain ? u"Another" : u"a product") << step.what;
    platform::NativeTable().release(filter);
    Write("sys/devices/a/descriptors", std::string(40, '\x01'));
    Write("sys/devices/a/product", "Another\n");
  }
}

// The name is the whole product string, up to the 126 characters USB allows (378 bytes in UTF-8);
// without one, the driver's card name.
TEST_F(LinuxNodes, TheFriendlyNameIsTheWholeProductString) {
  std::string longest;
  for (int i = 0; i < 126; ++i) longest += "\xe2\x82\xac";  // U+20AC
  struct Case {
    std::string product;  // empty: the device has none
    std::u16string name;
  };
  const Case cases[] = {{longest, std::u16string(126, u'\u20AC')}, {"Cam", u"Cam"}, {"", u"Card name"}};
  for (const Case& c : cases) {
    fs::remove_all(gRoot + "/sys/class/video4linux/video0");
    Device("a", vm::Layout::Bridge);
    if (c.product.empty()) fs::remove(gRoot + "/sys/devices/a/product");
    else Write("sys/devices/a/product", c.product + "\n");
    gCapabilities = {{0, {"uvcvideo", "Card name", kCapture}}};
    Node(0, "a", 0, true);
    const auto& table = platform::NativeTable();
    platform::Object *devices = nullptr, *walk = nullptr, *moniker = nullptr, *bag = nullptr;
    ASSERT_EQ(table.createSystemDeviceEnum(&devices), platform::HR_OK);
    ASSERT_EQ(table.createVideoInputEnum(devices, &walk), platform::HR_OK);
    ASSERT_EQ(table.next(walk, &moniker), platform::HR_OK);
    ASSERT_EQ(table.bindToStorage(moniker, &bag), platform::HR_OK);
    std::u16string name;
    EXPECT_EQ(table.readString(bag, "FriendlyName", &name), platform::HR_OK);
    EXPECT_EQ(name, c.name);
    for (platform::Object* object : {bag, moniker, walk, devices}) table.release(object);
  }
}

TEST_F(LinuxNodes, ANodeThatCannotBeOpenedFailsItsBindWithWhatStoppedIt) {
  Device("a", vm::Layout::Bridge);
  Node(0, "a", 0, false);
  platform::Object* filter = reinterpret_cast<platform::Object*>(1);
  EXPECT_EQ(static_cast<std::uint32_t>(BindFirst(&filter)), 0x8007048Fu) << "gone: ERROR_DEVICE_NOT_CONNECTED";
  EXPECT_EQ(filter, nullptr);
  if (geteuid() != 0) {
    Write("dev/video0", "");
    ::chmod((gRoot + "/dev/video0").c_str(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(BindFirst(&filter)), 0x80070005u) << "E_ACCESSDENIED";
    EXPECT_EQ(filter, nullptr);
  }
}

// Every descriptor the walk and a bind open is closed on every way out, allocation failures
// included, and none reaches a program started meanwhile (one is started at every ioctl and
// while each file is open).
TEST_F(LinuxNodes, NoDescriptorIsLeftOpenOrInherited) {
  Device("a", vm::Layout::Bridge);
  gCapabilities = {{0, {"uvcvideo", "Cam", kCapture}}, {1, {"uvcvideo", "Cam", kMetadata}}, {3, {"uvcvideo", "Cam3", kCapture}}};
  for (int number : {0, 1, 3}) Node(number, "a", number % 2, true);
  Node(2, "a", 0, false);
  OpenedNodesAre("a");
  const int before = OpenDescriptors();
  int failures = 0;
  for (int nth = 1; nth < 1000; ++nth) {
    hltest::FailAllocation(nth);
    platform::Object* filter = nullptr;
    try {
      BindFirst(&filter);
    } catch (...) {
      ADD_FAILURE() << "an exception left the seam";
    }
    const bool failed = hltest::AllocationFailed();
    hltest::FailAllocation(0);
    platform::NativeTable().release(filter);
    EXPECT_EQ(OpenDescriptors(), before) << "allocation " << nth << " failed";
    if (!failed) break;
    ++failures;
  }
  EXPECT_GT(failures, 3);
  for (int i = 0; i < 3; ++i) ListCaptureNodes();
  EXPECT_EQ(OpenDescriptors(), before);

  OpenedNodesAre("a");  // a new registration: everything is read again, with a child meanwhile
  gRunChild = true;
  platform::Object* filter = nullptr;
  ASSERT_EQ(BindFirst(&filter), platform::HR_OK);
  platform::Object* control = nullptr;
  ASSERT_EQ(platform::NativeTable().queryControl(filter, &control), platform::HR_OK);
  std::uint8_t header[32] = {};
  std::uint8_t block[4] = {};
  std::uint32_t returned = 0;
  platform::NativeTable().ksProperty(control, header, sizeof header, block, sizeof block, &returned);
  gRunChild = false;
  platform::NativeTable().release(control);
  platform::NativeTable().release(filter);
  EXPECT_TRUE(gChildSaw.empty()) << gChildSaw.front();
}

}  // namespace
