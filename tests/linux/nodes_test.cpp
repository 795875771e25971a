// The node walk and the binding of a node, on worlds of cameras (world.h): the order of the
// nodes, which of them are listed, the topology read through the opened node's own USB device,
// what is kept per registration of a node, and the descriptors, none of which is left open or
// passed to a program the host runs.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"
#include "platform/node_header.h"
#include "platform/platform.h"
#include "platform/sim/bridge.h"
#include "support/alloc_fault.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::linux_uvc;
using linux_world::Access;
using linux_world::Camera;
using linux_world::kCapture;
using linux_world::kMetadata;
using linux_world::World;

const platform::Table& Table() { return platform::NativeTable(); }

std::string Listing() {
  std::string text;
  for (const CaptureNode& node : ListCaptureNodes())
    text += (text.empty() ? "" : ", ") + std::to_string(node.number) + " " + node.card;
  return text;
}

// The topology a bound filter shows: its node count, or why it has none.
std::string Topology(platform::Object* filter) {
  platform::Object* topology = nullptr;
  const platform::Hresult hr = Table().queryTopology(filter, &topology);
  if (hr == platform::HR_NOINTERFACE) return "no interface";
  std::uint32_t count = 0;
  Table().numNodes(topology, &count);
  Table().release(topology);
  return std::to_string(count) + " nodes";
}

// A GET of the bridge unit's control 4 (node 1) through a bound camera's control.
platform::Hresult GetControl4(platform::Object* control) {
  std::uint8_t header[platform::KSP_NODE_SIZE];
  platform::EncodeNodeHeader({.set = sim::XU_SET_PRIMARY, .id = 4, .flags = platform::KSPROPERTY_TYPE_GET, .nodeId = 1},
                             header);
  std::uint8_t block[4] = {};
  std::uint32_t returned = 0;
  return Table().ksProperty(control, header, sizeof header, block, sizeof block, &returned);
}

// Binds the walk's node at position and gives what it shows: its name and topology.
struct Seen {
  std::u16string name;
  std::string topology;
};
Seen BindAndLook(World& world, std::size_t position) {
  platform::Object* filter = nullptr;
  Seen seen;
  EXPECT_EQ(world.Bind(position, &filter, &seen.name), platform::HR_OK) << position;
  seen.topology = Topology(filter);
  Table().release(filter);
  return seen;
}

TEST(LinuxNodes, CaptureNodesInNumberOrderWithoutMetadataNodes) {
  World world;
  // Plugged out of order: the walk sorts by number, not by name (video10 after video2).
  world.Plug({.usb = "1-3", .number = "189:7", .card = "Ten", .nodes = {{10}, {11, kMetadata}}});
  world.Plug({.usb = "1-2", .number = "189:6", .card = "Two", .nodes = {{2}}});
  world.Plug({.card = "Cam A"});
  world.Plug({.usb = "vivid.0", .driver = "vivid", .card = "Vivid", .nodes = {{12}}});
  // A camera whose nodes only root may open: its capture node is kept (binding it says why),
  // its metadata node is not; so is another driver's, named as sysfs names it, cut as V4L2 cuts.
  world.Plug({.usb = "1-4", .number = "189:8", .card = "Cam B", .nodes = {{4, kCapture, Access::Denied},
                                                                           {5, kMetadata, Access::Denied}}});
  world.Plug({.usb = "pci-card.0", .driver = "pci-card", .card = "A PCI capture card with a longer name",
              .nodes = {{6, kCapture, Access::Denied}}});
  for (const char* other : {"vbi0", "video", "videox1", "video1234567890"})
    fs::create_directories(world.Path("sys/class/video4linux/") + other);
  EXPECT_EQ(Listing(), "0 Cam A, 2 Two, 4 Cam B, 6 A PCI capture card with a longer, 10 Ten, 12 Vivid");

  // The walk through the table: each listed node once, then the end.
  platform::Object *devices = nullptr, *walk = nullptr, *moniker = nullptr;
  ASSERT_EQ(Table().createSystemDeviceEnum(&devices), platform::HR_OK);
  ASSERT_EQ(Table().createVideoInputEnum(devices, &walk), platform::HR_OK);
  int monikers = 0;
  while (monikers < 10 && Table().next(walk, &moniker) == platform::HR_OK) {
    ++monikers;
    Table().release(moniker);
  }
  EXPECT_EQ(monikers, 6);
  for (platform::Object* object : {walk, devices}) Table().release(object);
}

TEST(LinuxNodes, TheTopologyIsTheOpenedNodesOwnDeviceAtItsInterfaceInItsConfiguration) {
  struct Case {
    const char* what;
    Camera camera;
    std::string topology;
    bool replacedBeforeBind = false;  // a Plain camera is listed; this one is plugged in under its node before the bind
  };
  const Case cases[] = {
      {"the same camera", {}, "3 nodes"},
      {"another camera under the number since", {.usb = "1-2", .number = "189:6", .layout = vm::Layout::TwoUnits},
       "4 nodes", true},
      {"VideoControl at interface 10", {.videoControl = 10}, "3 nodes"},
      {"VideoControl at interface 16", {.layout = vm::Layout::TwoUnits, .videoControl = 16}, "4 nodes"},
      {"configuration 2", {.layout = vm::Layout::TwoUnits, .configuration = 2}, "4 nodes"},
      {"a descriptor set of 3.5 KiB: 60 formats", {.formats = 60}, "3 nodes"},
      {"another driver's node", {.usb = "vivid.0", .driver = "vivid"}, "no interface"},
  };
  for (const Case& c : cases) {
    World world;
    if (c.replacedBeforeBind) world.Plug({.layout = vm::Layout::Plain});
    else world.Plug(c.camera);
    platform::Object* filter = nullptr;
    const auto replace = [&] {
      world.Unplug(0);
      world.Plug(c.camera);
    };
    ASSERT_EQ(world.Bind(0, &filter, nullptr, c.replacedBeforeBind ? replace : std::function<void()>()),
              platform::HR_OK)
        << c.what;
    EXPECT_EQ(Topology(filter), c.topology) << c.what;
    Table().release(filter);
  }
}

// A control's length is kept for the USB device the opened node belongs to, across binds, and
// asked again of a device plugged in under the same node.
TEST(LinuxNodes, LengthsAreKeptForTheOpenedNodesDevice) {
  World world({Camera{}});
  struct Step {
    const char* what;
    bool replaced;  // another camera plugged in under the node first
    int asked;
  };
  const Step steps[] = {
      {"a", false, 1}, {"a bound again", false, 0}, {"b plugged in under its node", true, 1}, {"b bound again", false, 0}};
  for (const Step& step : steps) {
    if (step.replaced) {
      world.Unplug(0);
      world.Plug({.usb = "1-2", .number = "189:7"});
    }
    platform::Object *filter = nullptr, *control = nullptr;
    ASSERT_EQ(world.Bind(0, &filter), platform::HR_OK);
    ASSERT_EQ(Table().queryControl(filter, &control), platform::HR_OK);
    world.queries.clear();
    EXPECT_EQ(GetControl4(control), platform::HR_OK);
    EXPECT_EQ(world.queries.size(), 1u + step.asked) << step.what << ": GET_CUR, after GET_LEN when asked";
    Table().release(control);
    Table().release(filter);
  }
}

// A node's name and topology are read once per registration of the node: the enumerations of the
// same registration take what the first one read; a new registration (a replug) is read again.
TEST(LinuxNodes, NameAndTopologyAreReadOncePerRegistrationOfTheNode) {
  World world({{.layout = vm::Layout::TwoUnits, .product = "a product"},
               {.usb = "1-2", .number = "189:6", .product = "b product", .nodes = {{2}, {3, kMetadata}}}});
  const std::vector<std::uint8_t> garbage(40, 0x01);
  const auto change = [&](std::size_t i, const std::function<void(Camera&)>& edit) {
    edit(world.camera(i));
    world.Rewrite(i);
  };
  struct Step {
    const char* what;
    std::function<void()> before;
    std::size_t position;  // in the walk: a is at 0, b at 1
    std::string topology;
    std::u16string name;
    bool bindBeforeName = false;
  };
  const Step steps[] = {
      {"read", [] {}, 0, "4 nodes", u"a product"},
      {"sysfs changed since: kept",
       [&] { change(0, [&](Camera& a) { a.descriptors = garbage, a.product = "Another"; }); }, 0, "4 nodes",
       u"a product"},
      {"replugged: read again", [&] { world.Replug(0); }, 0, "0 nodes", u"Another"},
      {"replugged, its link's inode given again: read again",
       [&] {
         // Both registrations within one second, so that only the change time's nanoseconds differ.
         for (;;) {
           change(0, [](Camera& a) { a.descriptors = {}, a.layout = vm::Layout::Bridge, a.product = "Third"; });
           if (world.ReplugReusingInodes(0)) break;
           change(0, [&](Camera& a) { a.descriptors = garbage, a.product = "Another"; });
           world.Replug(0);
           BindAndLook(world, 0);
         }
       },
       0, "3 nodes", u"Third"},
      {"a topology of 32 nodes", [&] { world.camera(0).extraUnits = 29, world.Replug(0); }, 0, "32 nodes", u"Third"},
      {"sysfs changed since: kept", [&] { change(0, [&](Camera& a) { a.descriptors = garbage; }); }, 0, "32 nodes",
       u"Third"},
      {"a topology of 33 nodes",
       [&] { world.camera(0).descriptors = {}, world.camera(0).extraUnits = 30, world.Replug(0); }, 0, "33 nodes",
       u"Third"},
      {"too many to keep: read again", [&] { change(0, [](Camera& a) { a.extraUnits = 29; }); }, 0, "32 nodes",
       u"Third"},
      {"b read", [] {}, 1, "3 nodes", u"b product"},
      {"a replugged 16 times, b changed since: b kept",
       [&] {
         for (int i = 0; i < 16; ++i) {
           world.Replug(0);
           BindAndLook(world, 0);
         }
         change(1, [](Camera& b) { b.product = "b changed", b.layout = vm::Layout::TwoUnits; });
       },
       1, "3 nodes", u"b product"},
      {"replugged and bound before its name was read: the name is read", [&] { world.Replug(1); }, 1, "4 nodes",
       u"b changed", true},
  };
  for (const Step& step : steps) {
    step.before();
    if (step.bindBeforeName) {
      platform::Object *devices = nullptr, *walk = nullptr, *moniker = nullptr, *filter = nullptr;
      ASSERT_EQ(Table().createSystemDeviceEnum(&devices), platform::HR_OK);
      ASSERT_EQ(Table().createVideoInputEnum(devices, &walk), platform::HR_OK);
      for (std::size_t i = 0; i <= step.position; ++i) {
        Table().release(moniker);
        ASSERT_EQ(Table().next(walk, &moniker), platform::HR_OK);
      }
      ASSERT_EQ(Table().bindToObject(moniker, &filter), platform::HR_OK);
      for (platform::Object* object : {filter, moniker, walk, devices}) Table().release(object);
    }
    const Seen seen = BindAndLook(world, step.position);
    EXPECT_EQ(seen.topology, step.topology) << step.what;
    EXPECT_EQ(seen.name, step.name) << step.what;
  }
}

// The name is the whole product string, up to the 126 characters USB allows (378 bytes in UTF-8);
// without one, the driver's card name.
TEST(LinuxNodes, TheFriendlyNameIsTheWholeProductString) {
  std::string longest;
  for (int i = 0; i < 126; ++i) longest += "\xe2\x82\xac";  // U+20AC
  struct Case {
    std::optional<std::string> product;
    std::u16string name;
  };
  const Case cases[] = {{longest, std::u16string(126, u'\u20AC')}, {"Cam", u"Cam"}, {std::nullopt, u"Card name"}};
  for (const Case& c : cases) {
    World world({{.product = c.product, .card = "Card name"}});
    EXPECT_EQ(BindAndLook(world, 0).name, c.name);
  }
}

TEST(LinuxNodes, ANodeThatCannotBeOpenedFailsItsBindWithWhatStoppedIt) {
  struct Case {
    Access access;
    std::uint32_t status;
  };
  for (const Case& c : {Case{Access::Missing, 0x8007048F}, Case{Access::Denied, 0x80070005}}) {
    World world({{.nodes = {{0, kCapture, c.access}}}});
    platform::Object* filter = reinterpret_cast<platform::Object*>(1);
    // Gone: ERROR_DEVICE_NOT_CONNECTED; no permission: E_ACCESSDENIED.
    EXPECT_EQ(static_cast<std::uint32_t>(world.Bind(0, &filter)), c.status);
    EXPECT_EQ(filter, nullptr);
  }
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every descriptor the walk and a bind open is closed on every way out, allocation failures
// included, and once the last reference to a bound node goes; none reaches a program started
// meanwhile (one is started at every ioctl and while each file is open).
TEST(LinuxNodes, NoDescriptorIsLeftOpenOrInherited) {
  World world({{},
               {.usb = "1-2", .number = "189:6", .nodes = {{2, kCapture, Access::Missing}}},
               {.usb = "1-3", .number = "189:7", .card = "Cam3", .nodes = {{3}}}});
  const int before = OpenDescriptors();
  int failures = 0;
  for (int nth = 1; nth < 1000; ++nth) {
    hltest::FailAllocation(nth);
    platform::Object* filter = nullptr;
    try {
      world.Bind(0, &filter);
    } catch (...) {
      ADD_FAILURE() << "an exception left the seam";
    }
    const bool failed = hltest::AllocationFailed();
    hltest::FailAllocation(0);
    Table().release(filter);
    EXPECT_EQ(OpenDescriptors(), before) << "allocation " << nth << " failed";
    if (!failed) break;
    ++failures;
  }
  EXPECT_GT(failures, 3);
  for (int i = 0; i < 3; ++i) ListCaptureNodes();
  EXPECT_EQ(OpenDescriptors(), before);

  // A new registration: everything is read again, with a child meanwhile.
  std::vector<std::string> childSaw;
  const std::string root = world.Path(""), out = world.Path("child.txt");
  world.meanwhile = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", ("for f in /proc/self/fd/*; do readlink $f; done >" + out).c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(root, 0) == 0 && line != out) childSaw.push_back(line);
  };
  world.Replug(0);
  platform::Object *filter = nullptr, *control = nullptr;
  ASSERT_EQ(world.Bind(0, &filter), platform::HR_OK);
  ASSERT_EQ(Table().queryControl(filter, &control), platform::HR_OK);
  EXPECT_EQ(GetControl4(control), platform::HR_OK);
  world.meanwhile = nullptr;
  EXPECT_TRUE(childSaw.empty()) << childSaw.front();
  // The control outlives its filter's reference and keeps the node open until it goes.
  Table().release(filter);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  Table().release(control);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace

namespace {

// Every object the backend hands out is freed with its last reference, on every way out of a
// walk and a bind, allocation failures and an empty walk included: the heap is as it was. (The
// sanitizer build's leak checker watches the heap there instead.)
TEST(LinuxNodes, EveryObjectIsFreedWithItsLastReference) {
  World world({Camera{}});
  const auto cycle = [&] {
    platform::Object *filter = nullptr, *control = nullptr, *topology = nullptr;
    world.Bind(0, &filter);
    Table().queryControl(filter, &control);
    Table().queryTopology(filter, &topology);
    GetControl4(control);
    for (platform::Object* object : {filter, topology, control}) Table().release(object);
    for (int nth = 1; nth < 100; ++nth) {
      hltest::FailAllocation(nth);
      world.Bind(0, &filter);
      const bool failed = hltest::AllocationFailed();
      hltest::FailAllocation(0);
      Table().release(filter);
      if (!failed) break;
    }
    world.Unplug(0);
    platform::Object *devices = nullptr, *walk = nullptr;
    Table().createSystemDeviceEnum(&devices);
    EXPECT_EQ(Table().createVideoInputEnum(devices, &walk), platform::HR_FALSE);
    Table().release(devices);
    world.Replug(0);
    world.queries = {};
  };
  cycle();  // what a first use allocates for good
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 20; ++i) cycle();
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(mallinfo2().uordblks, before + 256) << "bytes held after 20 cycles";
#else
  (void)before;
#endif
}

}  // namespace
