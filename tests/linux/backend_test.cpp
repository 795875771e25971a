// The parts of the Linux backend that run without the driver: the descriptor parser on the
// emulated cameras' descriptor sets and broken ones, the errno table, the name conversion, and
// the extension-unit requests against a fake driver.
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/descriptors.h"
#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"
#include "platform/platform.h"
#include "platform/status_names.h"
#include "platform/sim/bridge.h"
#include "vm/camera_layout.h"

namespace {

using platform::Guid;
using platform::Hresult;
using namespace platform::linux_uvc;

const Guid kDevSpecific = {0x941C7AC0, 0xC559, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};

std::vector<std::uint8_t> DescriptorSet(vm::Layout layout) {
  std::vector<std::uint8_t> set = vm::DeviceDescriptor(true);
  const std::vector<std::uint8_t> config = vm::ConfigurationDescriptor(layout);
  set.insert(set.end(), config.begin(), config.end());
  return set;
}

std::string Shape(const std::vector<Entity>& entities) {
  std::string text;
  for (const Entity& e : entities) {
    text += (text.empty() ? "" : " ") + std::to_string(e.subtype) + ":" + std::to_string(e.id);
    if (NodeTypeOf(e) == kDevSpecific) text += e.guid == sim::XU_SET_ALTERNATE_GUID ? "=alt" : e.guid == sim::XU_SET_PRIMARY_GUID ? "=pri" : "=other";
  }
  return text;
}

TEST(LinuxDescriptors, EntitiesInDescriptorOrderWithTheirNodeTypes) {
  struct Case {
    vm::Layout layout;
    const char* shape;
  };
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
    EXPECT_TRUE(ParseVideoControl(set.data(), set.size(), vm::kVideoControlInterface, &entities)) << c.shape;
    EXPECT_EQ(Shape(entities), c.shape);
  }
  const auto set = DescriptorSet(vm::Layout::Bridge);
  std::vector<Entity> entities;
  ASSERT_TRUE(ParseVideoControl(set.data(), set.size(), 0, &entities));
  const Guid camera = {0xDFF229E6, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
  const Guid streaming = {0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
  EXPECT_TRUE(NodeTypeOf(entities[0]) == camera);
  EXPECT_TRUE(NodeTypeOf(entities[2]) == streaming);
}

TEST(LinuxDescriptors, BrokenSetsGiveNoEntities) {
  const auto good = DescriptorSet(vm::Layout::Bridge);
  const std::size_t xu = 18 + 9 + 8 + 9 + 13 + 18;  // device, configuration, association, interface, header, terminal
  ASSERT_EQ(good[xu + 2], 0x06);
  struct Case {
    const char* what;
    std::size_t at;      // byte to change, or SIZE_MAX for none
    std::uint8_t value;
    std::size_t cut;     // bytes kept
    int interfaceNumber;
  };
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
    auto set = c.cut == 0 ? DescriptorSet(vm::Layout::Malformed) : good;
    set.resize(c.cut == 0 ? set.size() : c.cut);
    if (c.at != SIZE_MAX) set[c.at] = c.value;
    std::vector<Entity> entities = {Entity{}};
    EXPECT_FALSE(ParseVideoControl(set.data(), set.size(), c.interfaceNumber, &entities)) << c.what;
    EXPECT_TRUE(entities.empty()) << c.what;
  }
}

TEST(LinuxErrnoTable, EveryDriverErrnoIsAFailureThatSaysWhich) {
  struct Case {
    int error;
    std::uint32_t status;
  };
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
  const Case cases[] = {
      {u"Cam", 4, "Cam"}, {u"Cam", 3, nullptr}, {u"K\u00e4m", 5, "K\xc3\xa4m"}, {u"K\u00e4m", 4, nullptr},
      {u"", 1, ""},      {u"\U0001F4F7", 5, "\xf0\x9f\x93\xb7"},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(Utf8ToUtf16("Cam \xc3\xa4\xf0\x9f\x93\xb7"), u"Cam \u00e4\U0001F4F7");
  EXPECT_EQ(Utf8ToUtf16("a\xff" "b\xc3"), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

volatile sig_atomic_t gSignals = 0;

TEST(LinuxSleep, SignalsDoNotCutTheSleepShortAndComInitialisationSucceeds) {
  struct sigaction action {};
  action.sa_handler = [](int) { gSignals = gSignals + 1; };  // no SA_RESTART: the sleep is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every5ms{{0, 5000}, {0, 5000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every5ms, nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  platform::NativeTable().sleep(60);
  const auto slept = std::chrono::steady_clock::now() - start;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(gSignals, 0);
  EXPECT_GE(slept, std::chrono::milliseconds(60));
  EXPECT_EQ(platform::NativeTable().coInitialize(), platform::HR_OK);
}

// The fake driver: one control of length kLength on unit 2, every query recorded.
struct Query {
  std::uint8_t unit, selector, query;
  std::uint16_t size;
};
std::vector<Query> gQueries;
int gFailWith = 0;
constexpr std::uint16_t kLength = 4;

int FakeIoctl(int, unsigned long request, void* argument) {
  if (request != UVCIOC_CTRL_QUERY) return errno = ENOTTY, -1;
  auto* q = static_cast<uvc_xu_control_query*>(argument);
  gQueries.push_back({q->unit, q->selector, q->query, q->size});
  if (gFailWith != 0) return errno = gFailWith, -1;
  if (q->query == UVC_GET_LEN) {
    if (q->size != 2) return errno = ENOBUFS, -1;
    q->data[0] = kLength;
    q->data[1] = 0;
    return 0;
  }
  if (q->size != kLength) return errno = ENOBUFS, -1;
  if (q->query == UVC_GET_CUR) std::memcpy(q->data, "\x11\x22\x33\x44", kLength);
  return 0;
}

class LinuxXuRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    gQueries.clear();
    gFailWith = 0;
    SetIoctlForTesting(FakeIoctl);
    const auto set = DescriptorSet(vm::Layout::Bridge);
    ASSERT_TRUE(ParseVideoControl(set.data(), set.size(), 0, &camera.entities));
  }
  void TearDown() override { SetIoctlForTesting(nullptr); }

  // A KSP_NODE: set, id, flags, node, reserved.
  static std::vector<std::uint8_t> Header(std::uint32_t flags, std::uint32_t node = 1, std::uint32_t id = 4,
                                          const Guid& set = sim::XU_SET_PRIMARY_GUID) {
    std::vector<std::uint8_t> h(32);
    std::memcpy(h.data(), &set, 16);
    for (int i = 0; i < 4; ++i) {
      h[16 + i] = static_cast<std::uint8_t>(id >> (8 * i));
      h[20 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
      h[24 + i] = static_cast<std::uint8_t>(node >> (8 * i));
    }
    return h;
  }
  Hresult Send(std::vector<std::uint8_t> header, void* data, std::uint32_t length) {
    returned = 0xDEAD;
    return XuProperty(camera, header.data(), 32, data, length, &returned);
  }

  Camera camera;
  std::uint32_t returned = 0;
};

constexpr std::uint32_t kGet = 0x10000001, kSet = 0x10000002;

TEST_F(LinuxXuRequest, LengthIsAskedOncePerCameraAndGetMovesExactlyIt) {
  EXPECT_EQ(Send(Header(kGet), nullptr, 0), platform::HR_ERROR_MORE_DATA);
  EXPECT_EQ(returned, kLength);
  std::uint8_t block[8];
  std::memset(block, 0xEE, sizeof block);
  EXPECT_EQ(Send(Header(kGet), block, sizeof block), platform::HR_OK);
  EXPECT_EQ(returned, kLength);
  EXPECT_EQ(std::memcmp(block, "\x11\x22\x33\x44\xEE\xEE\xEE\xEE", 8), 0);
  EXPECT_EQ(Send(Header(kGet), block, 3), platform::HR_ERROR_MORE_DATA) << "a block shorter than the control";
  EXPECT_EQ(returned, kLength);
  ASSERT_EQ(gQueries.size(), 2u);
  EXPECT_EQ(gQueries[0].query, UVC_GET_LEN);
  EXPECT_EQ(gQueries[0].size, 2);
  EXPECT_EQ(gQueries[1].query, UVC_GET_CUR);
  EXPECT_EQ(gQueries[1].size, kLength);
  EXPECT_EQ(gQueries[1].unit, 2);
  EXPECT_EQ(gQueries[1].selector, 4);
}

TEST_F(LinuxXuRequest, SetSendsTheControlsLengthWhateverTheBlock) {
  struct Case {
    std::uint32_t length;
    std::uint32_t reported;
  };
  for (const Case& c : {Case{4, 4}, Case{6, 4}, Case{2, 2}, Case{0, 0}}) {
    gQueries.clear();
    std::uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Send(Header(kSet), c.length ? block : nullptr, c.length), platform::HR_OK) << c.length;
    EXPECT_EQ(returned, c.reported);
    ASSERT_FALSE(gQueries.empty());
    EXPECT_EQ(gQueries.back().query, UVC_SET_CUR);
    EXPECT_EQ(gQueries.back().size, kLength);
  }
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
  const Case cases[] = {
      {"the other set", Header(kGet, 1, 4, sim::XU_SET_ALTERNATE_GUID), 0, 0x80070492, 0},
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
    gQueries.clear();
    gFailWith = c.failWith;
    EXPECT_EQ(static_cast<std::uint32_t>(Send(c.header, block, 4)), c.status) << c.what;
    EXPECT_EQ(gQueries.size(), c.queries) << c.what;
    EXPECT_EQ(returned, 0u) << c.what;
  }
  EXPECT_TRUE(camera.lengths.empty()) << "a failed length query is not kept";
  std::uint32_t count = 0;
  EXPECT_EQ(XuProperty(camera, Header(kGet).data(), 31, block, 4, &count), static_cast<Hresult>(0x80070057));
}

}  // namespace
