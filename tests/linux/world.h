// The Linux backend's test world: USB cameras as sysfs, /dev and the uvcvideo driver show them,
// laid out under a folder of /tmp from one description per camera. The sysfs tree (the nodes'
// class folders, /sys/dev/char, the USB device's descriptors, number and product), the /dev
// entries and the driver's answers to the backend's ioctls (VIDIOC_QUERYCAP, UVCIOC_CTRL_QUERY)
// all follow from that description; every Linux backend test builds its world here.
//
//   linux_world::World world({{.layout = vm::Layout::TwoUnits, .product = "Cam"}});
//   platform::Object* filter = nullptr;
//   world.Bind(0, &filter);          // through the native table, as the enumeration binds
//   world.Unplug(0);                 // its nodes vanish; queries on them answer ENODEV
//
// While a World lives, the backend's roots are its folders and its ioctl is the world's, and the
// program's open, openat and fstat see the world's nodes as the kernel shows them: each node is a
// character device of its own number (81:minor), a node only root may open refuses with EACCES.
// One World at a time; the destructor removes every file, also when a test fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "vm/camera_layout.h"

namespace linux_world {

constexpr std::uint32_t kCapture = 0x04200001;   // device_caps of uvcvideo's capture node
constexpr std::uint32_t kMetadata = 0x04a00000;  // and of its metadata node

enum class Access {
  Open,
  Denied,   // only root may open it: EACCES, whoever runs the test
  Missing,  // no /dev entry (ENOENT), as when udev has not made it yet or has removed it
};

struct Node {
  int number;  // N of /dev/videoN
  std::uint32_t deviceCaps = kCapture;
  Access access = Access::Open;
};

// An extension-unit control: what GET_CUR answers and SET_CUR replaces; its size is the
// control's length, which GET_LEN answers (0: a control of length 0).
struct Control {
  std::uint8_t unit;
  std::uint8_t selector;
  std::vector<std::uint8_t> value;
};

struct Camera {
  std::string usb = "1-1";                      // the USB device's sysfs name (a platform device's
                                                // for another driver)
  std::string number = "189:5";                 // the USB device's dev attribute, which a replug changes
  vm::Layout layout = vm::Layout::Bridge;       // the VideoControl entities (vm/camera_layout.h)
  unsigned formats = 1;                         // streaming formats: many make a set of several KiB
  unsigned extraUnits = 0;                      // processing units after the layout's entities
  std::uint8_t videoControl = 0;                // the VideoControl interface's number
  std::uint8_t configuration = 1;               // the active configuration
  std::vector<std::uint8_t> descriptors = {};   // the descriptors file; empty: the set the above make
  std::optional<std::string> product = "Camera";  // the USB product string; none: the device has none
  std::string driver = "uvcvideo";
  std::string card = "Camera";                  // the node's name: sysfs's whole, QUERYCAP's cut at 31 bytes
  std::vector<Node> nodes = {{0, kCapture}, {1, kMetadata}};  // in the order the driver made them
  std::vector<Control> controls = {{2, 4, {0x11, 0x22, 0x33, 0x44}}, {2, 24, {0, 0, 0, 0}}};
  int failWith = 0;                             // every extension-unit query fails with this errno
};

// The descriptors file of the camera: its own, or the device and configuration descriptors that
// its layout, interface, configuration, formats and extra units make.
std::vector<std::uint8_t> DescriptorsOf(const Camera& camera);

// One UVCIOC_CTRL_QUERY as the driver received it.
struct Query {
  int node;
  std::uint8_t unit, selector, query;
  std::uint16_t size;
  std::vector<std::uint8_t> sent = {};  // SET_CUR: the bytes that went out
};

class World {
 public:
  explicit World(std::vector<Camera> cameras = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The description of camera i, as plugged; the driver answers from it as it stands (controls,
  // failWith). After changing what sysfs shows, Rewrite or Replug.
  Camera& camera(std::size_t i) { return cameras_[i].camera; }
  // A camera plugged in: its nodes and device appear. Returns its index.
  std::size_t Plug(Camera camera);
  // Its nodes and USB device vanish; an open node's queries answer ENODEV from then on.
  void Unplug(std::size_t i);
  // Unplugged and plugged again as described: every node registered anew.
  void Replug(std::size_t i);
  // The same, but every node's /sys/dev/char link keeps its inode (as a kernel may give a freed
  // one again) and only its change time differs. False when the clock's second turned meanwhile.
  bool ReplugReusingInodes(std::size_t i);
  // sysfs's files written again as described; the registrations stay.
  void Rewrite(std::size_t i);

  // Every extension-unit query since the world was made or the log emptied.
  std::vector<Query> queries;
  // The next this many ioctls are cut short by a signal (EINTR) before the driver sees them.
  int interruptions = 0;
  // Run at every ioctl, and while each file of the world that the backend opens is open.
  std::function<void()> meanwhile;

  // The walk's moniker at position, its "FriendlyName" read (into *name when given), then bound
  // into *filter, through the native table as the enumeration does; `between` runs after the
  // name was read and before the bind. The enumerators are given back.
  platform::Hresult Bind(std::size_t position, platform::Object** filter, std::u16string* name = nullptr,
                         const std::function<void()>& between = {});
  // The path of a file under the world's root ("sys/...", "dev/...").
  std::string Path(const std::string& inside) const { return root_ + "/" + inside; }

 private:
  friend struct Interposed;  // world.cpp: the ioctl, open, openat and fstat the world answers
  struct Plugged {
    Camera camera;
    bool present = true;
  };
  // The present camera with a node of that number, and the node; null when there is none.
  const Plugged* Owner(int number, const Node** node = nullptr) const;
  int Ioctl(int fd, unsigned long request, void* argument);
  // A node's minor: the world's own range, so that what the backend kept for an earlier world's
  // node is not taken for this one's.
  std::uint32_t Minor(int node) const { return minorBase_ + static_cast<std::uint32_t>(node); }
  void Clear();  // every file removed, the backend's roots and ioctl the system's again
  void LayOut(const Camera& camera);
  void Remove(const Camera& camera);
  std::string DeviceFolder(const Camera& camera) const;
  std::string NodeFolder(const Camera& camera, int node) const;
  std::string NodeLink(int node) const;
  std::string Retired();

  std::string root_, sysRoot_, devRoot_;
  std::uint32_t minorBase_ = 0;
  int retired_ = 0;
  std::vector<Plugged> cameras_;
};

}  // namespace linux_world
