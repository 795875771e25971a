// The parts of the Linux backend that run without the driver: the descriptor parser on the
// emulated cameras' descriptor sets and broken ones, the errno table, the name conversion, and
// the extension-unit requests on a world's camera (world.h).
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/descriptors.h"
#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/status_names.h"
#include "support/ks_header.h"
#include "platform/sim/bridge.h"
#include "vm/camera_layout.h"
#include "world.h"

namespace {

using platform::Guid;
using platform::Hresult;
using namespace platform::linux_uvc;

std::vector<std::uint8_t> DescriptorSet(vm::Layout layout) { return linux_world::DescriptorsOf({.layout = layout}); }

// Parses a copy of exactly the set's bytes, so that the address sanitizer sees a read past it.
bool Parse(const std::vector<std::uint8_t>& set, int configuration, int interfaceNumber, std::vector<Entity>* entities) {
  const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[set.size()]);
  std::copy(set.begin(), set.end(), bytes.get());
  return ParseVideoControl(bytes.get(), set.size(), configuration, interfaceNumber, entities);
}

// Writes each entity as subtype:id, parted by spaces, so one string checks kinds, ids and order
// together. In "2:1 6:2=pri 3:3" the input terminal (subtype 2) has id 1, the extension unit (6)
// id 2 and the output terminal (3) id 3. The suffix hangs on NodeTypeOf, not on the subtype, so a
// wrongly typed entity also changes the string. An empty list gives "".
std::string Shape(const std::vector<Entity>& entities) {
  std::string text;
  for (const Entity& e : entities) {
    text += (text.empty() ? "" : " ") + std::to_string(e.subtype) + ":" + std::to_string(e.id);
    if (NodeTypeOf(e) == platform::KSNODETYPE_DEV_SPECIFIC) text += e.guid == sim::XU_SET_ALTERNATE ? "=alt" : e.guid == sim::XU_SET_PRIMARY ? "=pri" : "=other";
  }
  return text;
}

TEST(LinuxDescriptors, EntitiesInDescriptorOrderWithTheirNodeTypes) {
  struct Case {
    vm::Layout layout;
    const char* shape;
  };
  // The order is that of the descriptors, not of the ids or of the video path: TwoUnits has unit 5
  // before unit 2, and SideBranch has its unit after the output terminal. Requests name a node by
  // its place in this order, so sorting the entities would send them to another unit.
  const Case cases[] = {
      {vm::Layout::Bridge, "2:1 6:2=pri 3:3"},
      {vm::Layout::Alternate, "2:1 6:2=alt 3:3"},
      {vm::Layout::Plain, "2:1 5:2 3:3"},
      {vm::Layout::TwoUnits, "2:1 6:5=other 6:2=pri 3:3"},
      {vm::Layout::SideBranch, "2:1 5:4 3:3 6:2=pri"},
  };
  for (const Case& c : cases) {
    const auto set = DescriptorSet(c.layout);
    std::vector<Entity> entities;
    EXPECT_TRUE(Parse(set, 1, vm::kVideoControlInterface, &entities)) << c.shape;
    EXPECT_EQ(Shape(entities), c.shape);
  }
}

// Each entity's kernel-streaming node type: the terminals' by their terminal type. The video node
// types differ only in Data1.
TEST(LinuxDescriptors, EachEntityHasTheNodeTypeWindowsGivesIt) {
  const auto input = [](std::uint16_t type) {
    return Entity{VC_INPUT_TERMINAL, 1, type, {}};
  };
  const auto output = [](std::uint16_t type) {
    return Entity{VC_OUTPUT_TERMINAL, 3, type, {}};
  };
  struct Case {
    const char* what;
    Entity entity;
    std::uint32_t data1;
  };
  // Direction does not matter for a streaming terminal: type 0x0101 gives 0xDFF229E1 both as input
  // and as output. The encoding unit shares 0xDFF229E5 with the processing unit.
  const Case cases[] = {
      {"a camera", input(0x0201), 0xDFF229E6},
      {"a media transport input", input(0x0202), 0xDFF229E7},
      {"a streaming input", input(0x0101), 0xDFF229E1},
      {"a composite input", input(0x0401), 0xDFF229E2},
      {"a streaming output", output(0x0101), 0xDFF229E1},
      {"a media transport output", output(0x0302), 0xDFF229E8},
      {"a display", output(0x0301), 0xDFF229E3},
      {"a selector unit", {VC_SELECTOR_UNIT, 4, 0, {}}, 0xDFF229E4},
      {"a processing unit", {VC_PROCESSING_UNIT, 5, 0, {}}, 0xDFF229E5},
      {"an encoding unit, which has no type of its own", {VC_ENCODING_UNIT, 7, 0, {}}, 0xDFF229E5},
  };
  for (const Case& c : cases) {
    const Guid type = {c.data1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    EXPECT_TRUE(NodeTypeOf(c.entity) == type) << c.what;
  }
  const auto set = DescriptorSet(vm::Layout::Bridge);
  std::vector<Entity> entities;
  ASSERT_TRUE(Parse(set, 1, 0, &entities));
  // Index 1 is the unit because the Bridge layout parses as terminal, extension unit, terminal.
  // Its type is compared as a whole GUID, since it is not one of the family that differs in Data1
  // alone.
  EXPECT_TRUE(NodeTypeOf(entities[1]) == platform::KSNODETYPE_DEV_SPECIFIC) << "the extension unit";
}

TEST(LinuxDescriptors, BrokenSetsGiveNoEntities) {
  const auto good = DescriptorSet(vm::Layout::Bridge);
  // The sum is 75, the unit's first byte. The assertion below finds the subtype 0x06 at byte 77
  // before any case relies on the offset; if the layout's earlier descriptors change size, it
  // stops the test instead of letting the cases damage the wrong bytes.
  const std::size_t xu = 18 + 9 + 8 + 9 + 13 + 18;  // device, configuration, association, interface, header, terminal
  ASSERT_EQ(good[xu + 2], 0x06);
  struct Case {
    const char* what;
    std::size_t at;      // byte to change, or SIZE_MAX for none
    std::uint8_t value;
    std::size_t cut;     // bytes kept
    int interfaceNumber;
  };
  // Offsets count from the unit's start: the GUID fills bytes 4 to 19, then come the control count
  // at 20, the pin count at 21, the one source id at 22 and the control size at 23. So 0xF0 at xu
  // + 21 claims 240 pins, and 9 at xu + 23 claims more control bytes than the unit holds. The
  // terminal before it is 18 bytes long, hence xu - 18.
  const Case cases[] = {
      {"the streaming interface is no VideoControl interface", SIZE_MAX, 0, good.size(), 1},
      {"cut inside the extension unit", SIZE_MAX, 0, xu + 20, 0},
      {"cut inside the interface descriptor", SIZE_MAX, 0, 18 + 9 + 8 + 5, 0},
      {"a descriptor of length 0", xu, 0, good.size(), 0},
      {"a descriptor of length 1", xu, 1, good.size(), 0},
      {"the unit longer than what is left", xu, 0xFF, good.size(), 0},
      {"input pins beyond the unit", xu + 21, 0xF0, good.size(), 0},
      {"control bytes beyond the unit", xu + 23, 0x09, good.size(), 0},
      {"a terminal of 7 bytes", xu - 18, 7, good.size(), 0},
      {"a unit shorter than its fields, as the driver tolerates", SIZE_MAX, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A cut of 0 marks the last row, which takes the Malformed layout whole; the other rows start
    // from the good set and keep its first cut bytes.
    auto set = c.cut == 0 ? DescriptorSet(vm::Layout::Malformed) : good;
    set.resize(c.cut == 0 ? set.size() : c.cut);
    if (c.at != SIZE_MAX) set[c.at] = c.value;
    // The list starts with one entity, so the check for an empty list shows that a refusal clears
    // what the caller passed in, and does not merely add nothing.
    std::vector<Entity> entities = {Entity{}};
    EXPECT_FALSE(Parse(set, 1, c.interfaceNumber, &entities)) << c.what;
    EXPECT_TRUE(entities.empty()) << c.what;
  }
}

// The device descriptor, then these descriptors as they stand.
std::vector<std::uint8_t> Set(std::initializer_list<std::vector<std::uint8_t>> descriptors) {
  std::vector<std::uint8_t> set = vm::DeviceDescriptor(true);
  for (const auto& d : descriptors) set.insert(set.end(), d.begin(), d.end());
  return set;
}
// Bytes 2 and 3, the total length, stay 0 although descriptors follow. The sets below that are
// accepted therefore need a parser that goes by each descriptor's own length and the size of the
// set. Byte 5 is the value by which a configuration is selected.
std::vector<std::uint8_t> Configuration(std::uint8_t value) { return {0x09, 0x02, 0, 0, 1, value, 0, 0x80, 50}; }
// 0x0E is the video class, and subclass 1 is VideoControl. The alternate setting is a parameter
// because the cases below depend on which setting is read.
std::vector<std::uint8_t> Interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t subclass = 0x01) {
  return {0x09, 0x04, number, alternate, 0, 0x0E, subclass, 0, 0};
}

// A descriptor set of one configuration whose VideoControl interface (number 0) holds exactly
// the given class-specific descriptors.
std::vector<std::uint8_t> VideoControlSet(std::initializer_list<std::vector<std::uint8_t>> descriptors) {
  // The device descriptor fills bytes 0 to 17, the configuration 18 to 26 and the interface 27 to
  // 35, so the given descriptors start at byte 36. The cases that shorten a descriptor count on
  // these offsets.
  std::vector<std::uint8_t> set = Set({Configuration(1), Interface(0, 0)});
  for (const auto& d : descriptors) set.insert(set.end(), d.begin(), d.end());
  return set;
}

// Sets the length byte from the bytes really there, so a case can drop or add a field without
// counting. The list must not be empty and must stay below 256 bytes to fit the one-byte length.
std::vector<std::uint8_t> Sized(std::vector<std::uint8_t> d) {
  d[0] = static_cast<std::uint8_t>(d.size());
  return d;
}

// Each field read against the descriptor's own length, at its exact boundary.
TEST(LinuxDescriptors, EveryEntityIsCheckedAtItsOwnBoundaryAndTypedByItsSubtype) {
  const std::vector<std::uint8_t> guid(16, 0xAB);
  // Builds the unit whole and then cuts it, with the length byte matching the cut. The parser thus
  // meets a well-formed length whose fields do not fit, not a descriptor running past the set.
  // With one pin the size is 4 + 16 + 2 + 1 + 5 = 28, so a cut at 27 loses the final string index;
  // with two pins the control size sits at byte 24, so a cut at 24 loses that. The GUID of 0xAB
  // bytes shows as "=other".
  const auto xu = [&](std::size_t cut, std::uint8_t pins = 1) {  // 3 control bytes: 27 + pins bytes
    std::vector<std::uint8_t> d = {0, 0x24, 0x06, 9};
    d.insert(d.end(), guid.begin(), guid.end());
    d.insert(d.end(), {6, pins});
    d.insert(d.end(), pins, 1);
    d.insert(d.end(), {3, 0xD8, 0x00, 0xC0, 0});
    d.resize(cut);
    return Sized(d);
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> set;
    const char* shape;  // null: the set is refused
  };
  const std::vector<std::uint8_t> terminal = {0x12, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0};
  auto stray = VideoControlSet({terminal});
  stray.push_back(0x07);
  // Erasing byte 26 and lowering the length at byte 18 to 8 keeps the chain intact: the interface
  // still begins where the length says. The refusal can then come from nothing but the
  // configuration descriptor being too short. The interface below is shortened the same way, at
  // bytes 35 and 27.
  auto shortConfiguration = VideoControlSet({terminal});  // bMaxPower dropped
  shortConfiguration.erase(shortConfiguration.begin() + 18 + 8);
  shortConfiguration[18] = 8;
  auto shortInterface = VideoControlSet({terminal});  // iInterface dropped
  shortInterface.erase(shortInterface.begin() + 27 + 8);
  shortInterface[27] = 8;
  // Most kinds appear at a length that is accepted and at one byte less. A processing unit needs 8
  // bytes, its control bytes and a string index: 8 + 3 + 1 = 12, so 11 is refused. A selector unit
  // needs 5 bytes, its pins and a string index: 5 + 2 + 1 = 8. In the last three rows xu(28) is a
  // decoy: reading the wrong setting, the repeated interface or the next configuration would add
  // "6:9=other" to the shape.
  const Case cases[] = {
      {"an output terminal of 9 bytes", VideoControlSet({Sized({0, 0x24, 0x03, 3, 0x01, 0x01, 0, 1, 0})}), "3:3"},
      {"an output terminal of 8 bytes", VideoControlSet({Sized({0, 0x24, 0x03, 3, 0x01, 0x01, 0, 1})}), nullptr},
      {"an input terminal of 7 bytes", VideoControlSet({Sized({0, 0x24, 0x02, 1, 0x01, 0x02, 0})}), nullptr},
      {"a processing unit, 3 control bytes in 12", VideoControlSet({Sized({0, 0x24, 0x05, 4, 1, 0, 0, 3, 0, 0, 0, 0})}),
       "5:4"},
      {"a processing unit, 3 control bytes in 11",
       VideoControlSet({Sized({0, 0x24, 0x05, 4, 1, 0, 0, 3, 0, 0, 0})}), nullptr},
      {"an extension unit at its exact length", VideoControlSet({xu(28)}), "6:9=other"},
      {"an extension unit one byte short", VideoControlSet({xu(27)}), nullptr},
      {"an extension unit of two pins cut before its control size", VideoControlSet({xu(24, 2)}), nullptr},
      {"a processing unit cut before its control size", VideoControlSet({Sized({0, 0x24, 0x05, 4, 1, 0, 0})}), nullptr},
      {"a selector unit is a selector", VideoControlSet({Sized({0, 0x24, 0x04, 7, 2, 1, 4, 0})}), "4:7"},
      {"a selector unit's pins beyond it", VideoControlSet({Sized({0, 0x24, 0x04, 7, 3, 1, 4})}), nullptr},
      {"a selector unit's iSelector missing", VideoControlSet({Sized({0, 0x24, 0x04, 7, 2, 1, 4})}), nullptr},
      {"an encoding unit", VideoControlSet({Sized({0, 0x24, 0x07, 8, 1, 0, 0})}), "7:8"},
      {"an encoding unit of 6 bytes", VideoControlSet({Sized({0, 0x24, 0x07, 8, 1, 0})}), nullptr},
      {"a stray byte after the last descriptor", stray, "2:1"},
      {"a configuration descriptor of 8 bytes", shortConfiguration, nullptr},
      {"an interface descriptor of 8 bytes", shortInterface, nullptr},
      // The kernel reads a VideoControl interface's setting 0, and the first of two the same.
      {"the interface's alternate setting 1 before its setting 0",
       Set({Configuration(1), Interface(0, 1), xu(28), Interface(0, 0), terminal}), "2:1"},
      {"the interface given twice", Set({Configuration(1), Interface(0, 0), terminal, Interface(0, 0), xu(28)}), "2:1"},
      {"class-specific descriptors before the next configuration's first interface",
       Set({Configuration(1), Interface(0, 0), terminal, Configuration(2), xu(28), Interface(0, 0)}), "2:1"},
  };
  for (const Case& c : cases) {
    std::vector<Entity> entities;
    EXPECT_EQ(Parse(c.set, 1, 0, &entities), c.shape != nullptr) << c.what;
    EXPECT_EQ(Shape(entities), c.shape ? c.shape : "") << c.what;
  }
}

// sysfs holds every configuration; the device works in one.
TEST(LinuxDescriptors, TheActiveConfigurationsInterfaceIsTheOneRead) {
  auto second = vm::ConfigurationDescriptor(vm::Layout::Plain);
  // Byte 5 is the configuration's value. With value 2 placed first, a parser that took the first
  // configuration it met would answer the Plain shape when asked for 1. No configuration has the
  // value 3, so that request is refused.
  second[5] = 2;
  auto first = vm::ConfigurationDescriptor(vm::Layout::Bridge);
  std::vector<std::uint8_t> set = vm::DeviceDescriptor(true);
  set.insert(set.end(), second.begin(), second.end());  // the configuration of value 2 comes first
  set.insert(set.end(), first.begin(), first.end());
  struct Case {
    int configuration;
    const char* shape;
  };
  for (const Case& c : {Case{1, "2:1 6:2=pri 3:3"}, Case{2, "2:1 5:2 3:3"}, Case{3, nullptr}}) {
    std::vector<Entity> entities;
    EXPECT_EQ(Parse(set, c.configuration, 0, &entities), c.shape != nullptr);
    EXPECT_EQ(Shape(entities), c.shape ? c.shape : "") << c.configuration;
  }
}

TEST(LinuxErrnoTable, EveryDriverErrnoIsAFailureThatSaysWhich) {
  struct Case {
    int error;
    std::uint32_t status;
  };
  // Apart from the last, the statuses have the form 0x8007 followed by a Win32 error code; EXDEV
  // answers the general failure 0x80004005. Several errnos share a status, as ENODEV, ESHUTDOWN
  // and ENXIO do for a device that is gone, so a status cannot be turned back into its errno.
  const Case cases[] = {
      {ENOENT, 0x80070490},    {ENOBUFS, 0x8007007A}, {EBADRQC, 0x80070032},   {ENOTTY, 0x80070032},
      {EINVAL, 0x80070057},    {EPIPE, 0x8007001F},   {EIO, 0x8007045D},       {EPROTO, 0x8007045D},
      {EBUSY, 0x800700AA},     {EILSEQ, 0x8007139F},  {EREMOTE, 0x80070015},   {ERANGE, 0x8007000D},
      {ETIMEDOUT, 0x80070079}, {ENODEV, 0x8007048F},  {ESHUTDOWN, 0x8007048F}, {ENXIO, 0x8007048F},
      {EACCES, 0x80070005},    {EPERM, 0x80070005},   {ENOMEM, 0x8007000E},    {EXDEV, 0x80004005},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(StatusFromErrno(c.error)), c.status) << std::strerror(c.error);
    EXPECT_TRUE(platform::Failed(StatusFromErrno(c.error)));
    // The trace and the tool's messages name it.
    EXPECT_NE(platform::FindStatusName(StatusFromErrno(c.error)), nullptr) << std::strerror(c.error);
  }
}

TEST(LinuxNames, Utf16ToTheEightBitNameWholeOrNotAtAll) {
  const auto& table = platform::NativeTable();
  char out[8];
  struct Case {
    const char16_t* text;
    int room;
    const char* expected;  // null: the conversion fails
  };
  // The room counts the terminator. "Cam" needs 4 bytes, so 3 fails; the a with diaeresis takes
  // two bytes, so that name needs 5; the camera symbol takes four and also needs 5.
  const Case cases[] = {
      {u"Cam", 4, "Cam"}, {u"Cam", 3, nullptr}, {u"K\u00e4m", 5, "K\xc3\xa4m"}, {u"K\u00e4m", 4, nullptr},
      {u"", 1, ""},      {u"\U0001F4F7", 5, "\xf0\x9f\x93\xb7"},
  };
  for (const Case& c : cases) {
    // The fill lets the check after the call see a byte written at out[room]. That read needs a
    // room below the buffer's 8 bytes, which a new case must keep to; the largest here is 5.
    std::memset(out, 'x', sizeof out);
    const int n = table.wideToAnsi(c.text, out, c.room);
    if (c.expected == nullptr) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)) + 1);
      EXPECT_STREQ(out, c.expected);
    }
    EXPECT_EQ(out[c.room], 'x') << "written past the room";
  }
  EXPECT_EQ(platform::Utf8ToUtf16("Cam \xc3\xa4\xf0\x9f\x93\xb7"), u"Cam \u00e4\U0001F4F7");
  // The literal is split because a hex escape takes every hex digit that follows: joined up, the b
  // would become part of the escape.
  EXPECT_EQ(platform::Utf8ToUtf16("a\xff" "b\xc3"), u"a\uFFFDb\uFFFD");
  struct Conversion {
    const char* what;
    const char* utf8;
    std::u16string utf16;
  };
  // Each byte of an invalid sequence gives its own U+FFFD: an encoded surrogate gives three, and a
  // form beyond the last code point four. In the first row U+1F600 less 0x10000 is 0xF600, whose
  // low ten bits are 0x200, so the low half is 0xDE00 and a mask of nine bits would lose it.
  const Conversion conversions[] = {
      {"a pair whose low half needs all ten bits", "\xf0\x9f\x98\x80", u"\U0001F600"},
      {"the last code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"beyond the last code point", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong slash in two bytes", "\xc0\xaf", u"\uFFFD\uFFFD"},
      {"overlong slash in three bytes", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"the smallest three-byte form", "\xe0\xa0\x80", u"\u0800"},
      {"a sequence cut by the end", "ab\xe2\x82", u"ab\uFFFD\uFFFD"},
  };
  for (const Conversion& c : conversions) EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16) << c.what;
}

// Written by the signal handler and read by the test, hence volatile and of the type that a
// handler may write.
volatile sig_atomic_t gSignals = 0;

TEST(LinuxSleep, SignalsDoNotCutTheSleepShortAndComInitialisationSucceeds) {
  struct sigaction action {};
  action.sa_handler = [](int) { gSignals = gSignals + 1; };  // no SA_RESTART: the sleep is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  // The first signal comes after 5 ms and the next ones every 5 ms, so a sleep of 60 ms is
  // interrupted several times. A sleep that gave up at the first signal would last about 5 ms and
  // miss the bound below.
  itimerval every5ms{{0, 5000}, {0, 5000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every5ms, nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  platform::NativeTable().sleep(60);
  const auto slept = std::chrono::steady_clock::now() - start;
  itimerval off{};
  // The timer stops before the old handler returns. In the other order a late SIGALRM could meet
  // the default action, which ends the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(gSignals, 0);
  EXPECT_GE(slept, std::chrono::milliseconds(60));
  EXPECT_EQ(platform::NativeTable().coInitialize(), platform::HR_OK);
}


// The low bits choose the direction, 1 for GET and 2 for SET; 0x10000000 marks a request to a
// topology node. The refusal cases send that flag alone to get a request that is neither.
constexpr std::uint32_t kGet = 0x10000001, kSet = 0x10000002;
constexpr std::uint32_t kLength = 4;

// Extension-unit requests through the native table on a world's bound camera: by default one
// bridge camera whose unit 2 (node 1) has controls 4 (holding 11 22 33 44) and 24 of 4 bytes.
class LinuxXuRequest : public ::testing::Test {
 protected:
  void SetUp() override { Bind(); }
  void TearDown() override { Release(); }

  // The walk's node at position bound, its control held, the driver's log emptied.
  void Bind(std::size_t position = 0) {
    // Releasing first lets a test bind again after replugging or to change cameras without leaking
    // the former pair. The log is cleared last, so the queries a test counts start after the
    // binding.
    Release();
    ASSERT_EQ(world.Bind(position, &filter), platform::HR_OK);
    ASSERT_EQ(Table().queryControl(filter, &control), platform::HR_OK);
    world.queries.clear();
  }
  void Release() {
    Table().release(control);
    Table().release(filter);
    // Nulling both keeps a second Release, as from TearDown after a test has released, from
    // passing an object that was already given back.
    control = filter = nullptr;
  }
  static const platform::Table& Table() { return platform::NativeTable(); }

  // A KSP_NODE: set, id, flags, node, reserved.
  static std::vector<std::uint8_t> Header(std::uint32_t flags, std::uint32_t node = 1, std::uint32_t id = 4,
                                          const Guid& set = sim::XU_SET_PRIMARY) {
    return hltest::KsHeader(set, id, flags, node);
  }
  Hresult Send(std::vector<std::uint8_t> header, void* data, std::uint32_t length) {
    // A value no case expects, so a call that leaves the count unwritten cannot pass for one that
    // set it to 0.
    returned = 0xDEAD;
    return Table().ksProperty(control, header.data(), 32, data, length, &returned);
  }
  long LengthQueries() const {
    return std::count_if(world.queries.begin(), world.queries.end(),
                         [](const linux_world::Query& q) { return q.query == UVC_GET_LEN; });
  }

  // The test body may change the cameras in place. TearDown gives the objects back before this
  // member is destroyed, so the world is still there when they are released.
  linux_world::World world{{linux_world::Camera{}}};
  platform::Object* filter = nullptr;
  platform::Object* control = nullptr;
  std::uint32_t returned = 0;
};

TEST_F(LinuxXuRequest, LengthIsAskedOnceAndGetMovesExactlyIt) {
  EXPECT_EQ(Send(Header(kGet), nullptr, 0), platform::HR_ERROR_MORE_DATA);
  EXPECT_EQ(returned, kLength);
  std::uint8_t block[8];
  std::memset(block, 0xEE, sizeof block);
  EXPECT_EQ(Send(Header(kGet), block, sizeof block), platform::HR_OK);
  EXPECT_EQ(returned, kLength);
  EXPECT_EQ(std::memcmp(block, "\x11\x22\x33\x44\xEE\xEE\xEE\xEE", 8), 0);
  EXPECT_EQ(Send(Header(kGet), block, 3), platform::HR_ERROR_INSUFFICIENT_BUFFER) << "a block shorter than the control";
  EXPECT_EQ(returned, 0u);
  // Three calls with a block or without leave two queries: the length query asked GET_LEN, the GET
  // reused that length and sent GET_CUR alone, and the block of 3 bytes was refused against the
  // kept length of 4 without reaching the driver.
  const auto& queries = world.queries;
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].query, UVC_GET_LEN);
  EXPECT_EQ(queries[0].size, 2);
  EXPECT_EQ(queries[1].query, UVC_GET_CUR);
  EXPECT_EQ(queries[1].size, kLength);
  EXPECT_EQ(queries[1].unit, 2);
  EXPECT_EQ(queries[1].selector, 4);
}

// Two extension units of one camera each with a control 4, of other lengths: each unit's length
// is its own, kept for it.
TEST_F(LinuxXuRequest, EachUnitsControlsHaveTheirOwnLengths) {
  const Guid other = vm::ExtensionUnits(vm::Layout::TwoUnits)[0].guid;  // unit 5, node 1; the bridge's unit 2 is node 2
  world.camera(0).layout = vm::Layout::TwoUnits;
  world.camera(0).controls.push_back({5, 4, {1, 2, 3, 4, 5, 6, 7, 8}});
  // The changed layout is taken up by replugging and binding anew; the objects bound in SetUp
  // belong to the camera as it was.
  world.Replug(0);
  Bind();
  std::uint8_t block[8] = {};
  // The second round must run on kept lengths, which is why four GETs cost two length queries.
  // Unit 5 fills the block with 1 to 8 and unit 2 then overwrites its first four bytes; 05 to 08
  // staying behind shows that unit 2 moved 4 bytes, not 8.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Send(Header(kGet, 1, 4, other), block, sizeof block), platform::HR_OK) << round;
    EXPECT_EQ(returned, 8u) << round;
    EXPECT_EQ(Send(Header(kGet, 2), block, sizeof block), platform::HR_OK) << round;
    EXPECT_EQ(returned, kLength) << round;
    EXPECT_EQ(std::memcmp(block, "\x11\x22\x33\x44\x05\x06\x07\x08", 8), 0) << round;
  }
  EXPECT_EQ(LengthQueries(), 2) << "once for each unit";
}

TEST_F(LinuxXuRequest, ARequestCutShortByASignalIsAskedAgain) {
  for (int interruptions : {1, 3}) {
    // Lengths are kept by device number, so each round uses a new one, 189:11 and 189:13. With a
    // kept length the second round would send one query instead of two.
    world.camera(0).number = "189:" + std::to_string(10 + interruptions);  // a device whose lengths are not known
    world.Replug(0);
    Bind();
    world.interruptions = interruptions;
    std::uint8_t block[4] = {};
    EXPECT_EQ(Send(Header(kGet), block, sizeof block), platform::HR_OK) << interruptions;
    EXPECT_EQ(returned, kLength);
    ASSERT_EQ(world.queries.size(), 2u) << "GET_LEN and GET_CUR, each answered once";
  }
}

TEST_F(LinuxXuRequest, AControlOfLengthZeroIsNoControl) {
  world.camera(0).controls[0].value.clear();
  std::uint8_t block[4] = {};
  for (std::uint32_t flags : {kGet, kSet}) {
    // The log is emptied for each direction, so the SET having to ask the length again shows that
    // the 0 from the GET was not kept.
    world.queries.clear();
    EXPECT_EQ(Send(Header(flags), block, sizeof block), platform::HR_ERROR_NOT_FOUND);
    EXPECT_EQ(returned, 0u);
    ASSERT_EQ(world.queries.size(), 1u) << "only the length was asked";
    EXPECT_EQ(world.queries[0].query, UVC_GET_LEN);
  }
  EXPECT_EQ(KeptLengths(), 0u);
}

// A length is kept for the USB device across the cameras opened on it, while it stays plugged.
TEST_F(LinuxXuRequest, LengthsAreKeptPerDeviceUntilItGoes) {
  world.Plug({.usb = "1-2", .number = "189:6", .nodes = {{2}, {3, linux_world::kMetadata}}});
  world.Plug({.usb = "1-3", .number = "0:0", .nodes = {{4}, {5, linux_world::kMetadata}}});
  struct Step {
    const char* what;
    std::size_t camera;  // in the world, and in the walk
    int failWith;
    long asked;  // GET_LEN queries the step costs
  };
  // The steps build on each other and must stay in this order. A failing step costs no length
  // query because the kept length is used and the transfer itself fails; that failure drops the
  // length, so the step after it on the same device asks again. The device numbered 0:0 has no
  // identity to keep a length under and asks each time.
  const Step steps[] = {
      {"the first camera on the device", 0, 0, 1},
      {"the camera opened again", 0, 0, 0},
      {"another device", 1, 0, 1},
      {"a device sysfs did not name", 2, 0, 1},
      {"the same again", 2, 0, 1},
      {"the first device unplugged mid-request", 0, ENODEV, 0},
      {"the first device's address again", 0, 0, 1},
      {"the other device unplugged mid-transfer", 1, ESHUTDOWN, 0},
      {"the other device's address again", 1, 0, 1},
  };
  std::uint8_t block[4] = {};
  for (const Step& step : steps) {
    Bind(step.camera);
    // Set after Bind and cleared before the next one, so the failure hits the request and not the
    // opening of the camera.
    world.camera(step.camera).failWith = step.failWith;
    Send(Header(kGet), block, sizeof block);
    world.camera(step.camera).failWith = 0;
    EXPECT_EQ(LengthQueries(), step.asked) << step.what;
  }
  // The two numbered devices; the one at 0:0 adds nothing.
  EXPECT_EQ(KeptLengths(), 2u);
  Release();
  for (std::size_t i = 0; i < 3; ++i) world.Unplug(i);
  platform::Object *devices = nullptr, *walk = nullptr;
  ASSERT_EQ(Table().createSystemDeviceEnum(&devices), platform::HR_OK);
  // With no camera left the call answers HR_FALSE, which comes without an enumerator, so the
  // device enumerator alone is released.
  EXPECT_EQ(Table().createVideoInputEnum(devices, &walk), platform::HR_FALSE);
  Table().release(devices);
  EXPECT_EQ(KeptLengths(), 0u) << "devices gone: forgotten";
}

TEST_F(LinuxXuRequest, AKeptLengthTheDriverRefusesIsForgotten) {
  std::uint8_t block[8] = {};
  EXPECT_EQ(Send(Header(kGet), block, sizeof block), platform::HR_OK);
  // The kept length is still 4 while the control now has 6 bytes, so the next GET goes out with
  // the wrong size and fails. Dropping the length on that refusal is what lets the following GET
  // ask again and return 6; otherwise the control would fail until the device was replugged.
  world.camera(0).controls[0].value.resize(6);  // what the driver now holds
  EXPECT_EQ(static_cast<std::uint32_t>(Send(Header(kGet), block, sizeof block)), 0x8007007Au);
  world.queries.clear();
  EXPECT_EQ(Send(Header(kGet), block, sizeof block), platform::HR_OK);
  EXPECT_EQ(returned, 6u);
  ASSERT_EQ(world.queries.size(), 2u);
  EXPECT_EQ(world.queries[0].query, UVC_GET_LEN);
}

TEST_F(LinuxXuRequest, RefusalsAndDriverFailures) {
  std::uint8_t block[4] = {};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    int failWith;
    std::uint32_t status;
    std::size_t queries;
  };
  // The first six rows are refused before the driver is asked, hence 0 queries. The bridge has
  // nodes 0 to 2, so node 3 is beyond it, and selector 256 does not fit the driver's one-byte
  // selector, where it would turn into 0. The last three fail on their length query, and since a
  // failed one is not kept, each row costs exactly one.
  const Case cases[] = {
      {"the other set", Header(kGet, 1, 4, sim::XU_SET_ALTERNATE), 0, 0x80070492, 0},
      {"a terminal's node", Header(kGet, 0), 0, 0x80070492, 0},
      {"a node beyond the topology", Header(kGet, 3), 0, 0x80070490, 0},
      {"selector 0", Header(kGet, 1, 0), 0, 0x80070490, 0},
      {"selector 256", Header(kGet, 1, 256), 0, 0x80070490, 0},
      {"neither GET nor SET", Header(0x10000000), 0, 0x80070057, 0},
      {"a stall", Header(kGet), EPIPE, 0x8007001F, 1},
      {"unplugged", Header(kSet), ENODEV, 0x8007048F, 1},
      {"no answer in time", Header(kGet), ETIMEDOUT, 0x80070079, 1},
  };
  for (const Case& c : cases) {
    world.queries.clear();
    world.camera(0).failWith = c.failWith;
    EXPECT_EQ(static_cast<std::uint32_t>(Send(c.header, block, 4)), c.status) << c.what;
    EXPECT_EQ(world.queries.size(), c.queries) << c.what;
    EXPECT_EQ(returned, 0u) << c.what;
  }
  EXPECT_EQ(KeptLengths(), 0u) << "a failed length query is not kept";
  std::uint32_t count = 0;
  // One byte less than the 32 of a node request. It goes to the table directly because Send fixes
  // the header length at 32.
  EXPECT_EQ(Table().ksProperty(control, Header(kGet).data(), 31, block, 4, &count), static_cast<Hresult>(0x80070057));
}

}  // namespace
