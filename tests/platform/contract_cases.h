// The platform table's contract for extension-unit requests (platform.h, ksProperty) and for the
// camera's lock (lockCamera, unlockCamera) as tables of cases, compiled into a runner per backend: the simulated platform in process, the
// Linux backend over a fake driver and in the VM, the win32 backend under Wine against the
// simulated camera filter. Each runner gives the world every case assumes, so that every
// backend is held to the same answers.
//
// The world: one camera whose topology has three nodes, node 1 the extension unit answering
// XU_SET_PRIMARY and nodes 0 and 2 of other types; the unit has control 24 of 4 bytes and no
// control 9.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/ks_header.h"

namespace contract {

using platform::Hresult;

constexpr std::uint32_t kUnitNode = 1;
constexpr std::uint32_t kNodeCount = 3;
constexpr std::uint32_t kSelector = 24;
constexpr std::uint32_t kLength = 4;
constexpr std::uint32_t kMissingSelector = 9;
constexpr std::uint32_t kGet = 0x10000001, kSet = 0x10000002;

// A runner's world, as plain functions over the runner's one camera.
struct Backend {
  // A fresh world: the camera bound, its control reference held.
  void (*open)();
  // The camera unplugged, its references still held; null when the runner cannot do it.
  void (*unplug)();
  // Gives the references back.
  void (*close)();
  // The backend's ksProperty on the camera's control.
  Hresult (*request)(std::uint8_t* header, std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                     std::uint32_t* bytesReturned);
};

struct Case {
  const char* what;
  std::uint32_t flags = kGet;
  std::uint32_t node = kUnitNode;
  bool alternateSet = false;
  std::uint32_t selector = kSelector;
  std::uint32_t headerLength = 32;
  bool dataNull = false;
  std::uint32_t dataLength = kLength;
  bool gone = false;
  bool noCount = false;  // bytesReturned null
  Hresult status;
  std::uint32_t bytesReturned = 0;
};

inline const Case kCases[] = {
    {.what = "a length query", .dataNull = true, .dataLength = 0, .status = platform::HR_ERROR_MORE_DATA,
     .bytesReturned = kLength},
    {.what = "a GET into a block of the control's length", .status = platform::HR_OK, .bytesReturned = kLength},
    {.what = "a GET into a longer block", .dataLength = kLength + 4, .status = platform::HR_OK, .bytesReturned = kLength},
    {.what = "a GET into a shorter block", .dataLength = kLength - 1, .status = platform::HR_ERROR_INSUFFICIENT_BUFFER},
    {.what = "a GET into a block of length 0", .dataLength = 0, .status = platform::HR_ERROR_MORE_DATA,
     .bytesReturned = kLength},
    {.what = "a SET of the control's length", .flags = kSet, .status = platform::HR_OK},
    {.what = "a SET longer than the control", .flags = kSet, .dataLength = kLength + 2, .status = platform::HR_OK},
    {.what = "a SET shorter than the control", .flags = kSet, .dataLength = kLength - 2,
     .status = platform::HR_ERROR_INSUFFICIENT_BUFFER},
    {.what = "a SET of 1 byte", .flags = kSet, .dataLength = 1, .status = platform::HR_ERROR_INSUFFICIENT_BUFFER},
    {.what = "a GET without a count", .noCount = true, .status = platform::HR_OK, .bytesReturned = 0xDEAD},
    {.what = "a SET without a count", .flags = kSet, .noCount = true, .status = platform::HR_OK, .bytesReturned = 0xDEAD},
    {.what = "a SET without data", .flags = kSet, .dataNull = true, .dataLength = 0,
     .status = platform::HR_ERROR_MORE_DATA, .bytesReturned = kLength},
    {.what = "no block but a length", .dataNull = true, .status = platform::HR_ERROR_INVALID_PARAMETER},
    {.what = "a header shorter than KSP_NODE", .headerLength = 31, .status = platform::HR_ERROR_INVALID_PARAMETER},
    {.what = "neither GET nor SET", .flags = 0x10000000, .status = platform::HR_ERROR_INVALID_PARAMETER},
    {.what = "both GET and SET", .flags = 0x10000003, .status = platform::HR_ERROR_INVALID_PARAMETER},
    {.what = "the other property set", .alternateSet = true, .status = platform::HR_ERROR_SET_NOT_FOUND},
    {.what = "a SET in the other property set", .flags = kSet, .alternateSet = true,
     .status = platform::HR_ERROR_SET_NOT_FOUND},
    {.what = "a node of another type", .node = 0, .status = platform::HR_ERROR_SET_NOT_FOUND},
    {.what = "a node beyond the topology", .node = kNodeCount, .status = platform::HR_ERROR_NOT_FOUND},
    {.what = "a length query beyond the topology", .node = kNodeCount, .dataNull = true, .dataLength = 0,
     .status = platform::HR_ERROR_NOT_FOUND},
    {.what = "a selector the unit lacks", .selector = kMissingSelector, .status = platform::HR_ERROR_NOT_FOUND},
    {.what = "a length query of a selector the unit lacks", .selector = kMissingSelector, .dataNull = true,
     .dataLength = 0, .status = platform::HR_ERROR_NOT_FOUND},
    {.what = "a GET of a device gone", .gone = true, .status = platform::HR_ERROR_DEVICE_NOT_CONNECTED},
    {.what = "a SET to a device gone", .flags = kSet, .gone = true, .status = platform::HR_ERROR_DEVICE_NOT_CONNECTED},
};

// The value the control holds before each case, and the bytes a case's block starts with.
inline const std::uint8_t kBefore[kLength] = {0x5A, 0x5B, 0x5C, 0x5D};
inline std::uint8_t BlockByte(std::uint32_t i) { return static_cast<std::uint8_t>(0xA0 + i); }

inline std::vector<std::uint8_t> Header(std::uint32_t flags, std::uint32_t selector, std::uint32_t node,
                                        bool alternateSet) {
  static const std::uint8_t kPrimary[16] = {0x5D, 0xC7, 0x17, 0xA9, 0x19, 0x41, 0xDA, 0x11,
                                            0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C};
  static const std::uint8_t kAlternate[16] = {0xE3, 0xDE, 0xAE, 0xBB, 0xC2, 0xEC, 0x4D, 0x42,
                                              0x80, 0x2C, 0x72, 0xF2, 0xEB, 0x3D, 0xFB, 0x57};
  return hltest::KsHeader(alternateSet ? kAlternate : kPrimary, selector, flags, node);
}

// The control's value as the device holds it, read with a GET of its exact length.
inline std::vector<std::uint8_t> ControlValue(const Backend& b) {
  std::vector<std::uint8_t> value(kLength);
  std::uint32_t returned = 0;
  auto h = Header(kGet, kSelector, kUnitNode, false);
  EXPECT_EQ(b.request(h.data(), 32, value.data(), kLength, &returned), platform::HR_OK) << "reading the control back";
  return value;
}

// Runs every case against the backend; cases of a device gone only where the runner can unplug.
inline void RunContract(const Backend& b) {
  for (const Case& c : kCases) {
    if (c.gone && b.unplug == nullptr) continue;
    SCOPED_TRACE(c.what);
    b.open();
    // The control's value before the case, set the way a host sets it.
    std::vector<std::uint8_t> before(kBefore, kBefore + kLength);
    auto set = Header(kSet, kSelector, kUnitNode, false);
    std::uint32_t ignored = 0;
    ASSERT_EQ(b.request(set.data(), 32, before.data(), kLength, &ignored), platform::HR_OK);
    if (c.gone) b.unplug();

    std::vector<std::uint8_t> block(c.dataLength + 8);
    for (std::uint32_t i = 0; i < block.size(); ++i) block[i] = BlockByte(i);
    auto header = Header(c.flags, c.selector, c.node, c.alternateSet);
    std::uint32_t returned = 0xDEAD;
    const Hresult status = b.request(header.data(), c.headerLength, c.dataNull ? nullptr : block.data(),
                                     c.dataLength, c.noCount ? nullptr : &returned);
    EXPECT_EQ(static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(c.status));
    EXPECT_EQ(returned, c.bytesReturned);

    // A GET that succeeds fills exactly the control's length; every other request leaves the
    // caller's block as it was.
    const bool filled = status == platform::HR_OK && (c.flags & 0x3) == 0x1;
    for (std::uint32_t i = 0; i < block.size(); ++i)
      EXPECT_EQ(block[i], filled && i < kLength ? kBefore[i] : BlockByte(i)) << "block byte " << i;
    // A SET that succeeds reaches the device with exactly the first bytes of the block; nothing
    // else changes the control.
    if (!c.gone) {
      const bool sent = status == platform::HR_OK && (c.flags & 0x3) == 0x2;
      const auto after = ControlValue(b);
      for (std::uint32_t i = 0; i < kLength; ++i)
        EXPECT_EQ(after[i], sent ? BlockByte(i) : kBefore[i]) << "control byte " << i;
    }
    b.close();
  }
}

// The topology and text fields on the same world, with the camera's topology reference (null:
// the runner has none, and only the text cases run). The texts are ASCII, which every 8-bit code
// page holds as it stands.
inline void RunTopologyAndTextContract(const platform::Table& t, platform::Object* topology) {
  if (topology != nullptr) {
    std::uint32_t count = 0xDEAD;
    EXPECT_EQ(t.numNodes(topology, &count), platform::HR_OK);
    EXPECT_EQ(count, kNodeCount);
    for (std::uint32_t node = 0; node < kNodeCount; ++node) {
      platform::Guid type{};
      EXPECT_EQ(t.nodeType(topology, node, &type), platform::HR_OK) << "node " << node;
      EXPECT_EQ(type == platform::KSNODETYPE_DEV_SPECIFIC, node == kUnitNode) << "node " << node;
    }
    // Beyond the count: a failure (which one is the platform's), the type as it was.
    platform::Guid type = platform::KSNODETYPE_DEV_SPECIFIC;
    EXPECT_TRUE(platform::Failed(t.nodeType(topology, kNodeCount, &type)));
    EXPECT_TRUE(type == platform::KSNODETYPE_DEV_SPECIFIC);
  }
  struct Text {
    const char16_t* text;
    int room;
    int written;  // 0: the conversion fails
  };
  const Text texts[] = {{u"Cam", 4, 4}, {u"Cam", 3, 0}, {u"Cam", 0, 0}, {u"", 1, 1}, {u"A longer name", 14, 14}};
  for (const Text& c : texts) {
    char out[20];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(t.wideToAnsi(c.text, out, c.room), c.written) << c.room;
    std::string ascii;
    for (const char16_t* p = c.text; *p != 0; ++p) ascii += static_cast<char>(*p);
    if (c.written > 0) {
      EXPECT_EQ(std::string(out), ascii);
    }
    EXPECT_EQ(out[c.room], 'x') << "written past the room";
  }
}

// The same on the topology of a bound filter.
inline void RunTopologyAndTextContractOn(const platform::Table& t, platform::Object* filter) {
  platform::Object* topology = nullptr;
  ASSERT_EQ(t.queryTopology(filter, &topology), platform::HR_OK);
  RunTopologyAndTextContract(t, topology);
  t.release(topology);
}

// The enumeration fields on the same world, whose first (or only) camera is named name: a walk
// that delivers it and its property bag, a value the bag lacks, the end of the walk and a reset.
inline void RunEnumerationContract(const platform::Table& t, const char16_t* name) {
  platform::Object* devEnum = nullptr;
  platform::Object* monikers = nullptr;
  platform::Object* moniker = nullptr;
  platform::Object* bag = nullptr;
  ASSERT_EQ(t.createSystemDeviceEnum(&devEnum), platform::HR_OK);
  ASSERT_EQ(t.createVideoInputEnum(devEnum, &monikers), platform::HR_OK);
  EXPECT_EQ(t.reset(monikers), platform::HR_OK);
  ASSERT_EQ(t.next(monikers, &moniker), platform::HR_OK);
  ASSERT_EQ(t.bindToStorage(moniker, &bag), platform::HR_OK);
  std::u16string value = u"before";
  EXPECT_EQ(t.readString(bag, "FriendlyName", &value), platform::HR_OK);
  EXPECT_TRUE(value == name);
  value = u"before";
  EXPECT_EQ(static_cast<std::uint32_t>(t.readString(bag, "NoSuchValue", &value)),
            static_cast<std::uint32_t>(platform::HresultFromWin32(2)));
  EXPECT_TRUE(value.empty());
  t.release(bag);
  t.release(moniker);

  // The walk ends with HR_FALSE and no moniker, and a reset starts it again.
  Hresult hr = platform::HR_OK;
  for (int i = 0; i < 16 && hr == platform::HR_OK; ++i) {
    moniker = reinterpret_cast<platform::Object*>(&value);  // not null: next must overwrite it
    hr = t.next(monikers, &moniker);
    if (hr == platform::HR_OK) t.release(moniker);
  }
  EXPECT_EQ(hr, platform::HR_FALSE);
  EXPECT_EQ(moniker, nullptr);
  EXPECT_EQ(t.reset(monikers), platform::HR_OK);
  EXPECT_EQ(t.next(monikers, &moniker), platform::HR_OK);
  t.release(moniker);
  t.release(monikers);
  t.release(devEnum);
}

// The enumeration's other answers, each on a world of its own that the runner makes: no camera
// at all; then a camera without kernel-streaming interfaces listed first and one whose
// "FriendlyName" is a number listed second.
struct OtherWorlds {
  void (*none)();
  void (*plainThenNumberName)();
  void (*close)();
};

inline void RunOtherWorldsContract(const platform::Table& t, const OtherWorlds& w) {
  platform::Object* devEnum = nullptr;
  platform::Object* monikers = reinterpret_cast<platform::Object*>(&devEnum);  // not null: must be overwritten
  w.none();
  ASSERT_EQ(t.createSystemDeviceEnum(&devEnum), platform::HR_OK);
  EXPECT_EQ(t.createVideoInputEnum(devEnum, &monikers), platform::HR_FALSE) << "an empty category";
  EXPECT_EQ(monikers, nullptr);
  t.release(devEnum);
  w.close();

  w.plainThenNumberName();
  platform::Object* moniker = nullptr;
  platform::Object* filter = nullptr;
  platform::Object* bag = nullptr;
  ASSERT_EQ(t.createSystemDeviceEnum(&devEnum), platform::HR_OK);
  ASSERT_EQ(t.createVideoInputEnum(devEnum, &monikers), platform::HR_OK);
  ASSERT_EQ(t.next(monikers, &moniker), platform::HR_OK);
  ASSERT_EQ(t.bindToObject(moniker, &filter), platform::HR_OK);
  platform::Object* control = filter;  // not null: must be overwritten
  EXPECT_EQ(t.queryControl(filter, &control), platform::HR_NOINTERFACE) << "a camera without kernel streaming";
  EXPECT_EQ(control, nullptr);
  platform::Object* topology = filter;
  EXPECT_EQ(t.queryTopology(filter, &topology), platform::HR_NOINTERFACE);
  EXPECT_EQ(topology, nullptr);
  t.release(filter);
  t.release(moniker);
  ASSERT_EQ(t.next(monikers, &moniker), platform::HR_OK);
  ASSERT_EQ(t.bindToStorage(moniker, &bag), platform::HR_OK);
  std::u16string value = u"before";
  EXPECT_EQ(t.readString(bag, "FriendlyName", &value), platform::HR_TYPE_MISMATCH) << "a name that is a number";
  EXPECT_TRUE(value.empty());
  t.release(bag);
  t.release(moniker);
  t.release(monikers);
  t.release(devEnum);
  w.close();
}

// The first camera of the video-input category, bound as the library binds it: its filter and
// control references in *filter and *control, the enumerators given back.
inline void BindFirstCamera(const platform::Table& t, platform::Object** filter, platform::Object** control) {
  platform::Object* devEnum = nullptr;
  platform::Object* monikers = nullptr;
  platform::Object* moniker = nullptr;
  ASSERT_EQ(t.createSystemDeviceEnum(&devEnum), platform::HR_OK);
  EXPECT_EQ(t.createVideoInputEnum(devEnum, &monikers), platform::HR_OK);
  EXPECT_EQ(t.next(monikers, &moniker), platform::HR_OK);
  EXPECT_EQ(t.bindToObject(moniker, filter), platform::HR_OK);
  EXPECT_EQ(t.queryControl(*filter, control), platform::HR_OK);
  t.release(moniker);
  t.release(monikers);
  t.release(devEnum);
}

// The camera lock (lockCamera, unlockCamera) on a runner's world: the camera's control and path,
// and the other holders the runner can make. Another holder of the same camera (another opening
// of its node, a thread of its own) and another camera are null where the backend cannot make
// them: the simulated cameras live in this process alone, so only the cases without another
// holder run there.
struct LockWorld {
  platform::Object* control;
  const char16_t* path;
  platform::Object* otherCamera;  // another camera's control, or null
  const char16_t* otherPath;
  // Another holder takes the lock of the camera (of the other camera when other is true) and
  // keeps it until releaseElsewhere, or until it ends while holding it (endElsewhere); null when
  // the runner has none. releaseElsewhere may be called from any thread.
  void (*holdElsewhere)(bool other);
  void (*releaseElsewhere)();
  void (*endElsewhere)();
  // What is left of the other holder given back, after each case.
  void (*closeElsewhere)();
  // A lock taken over from a holder that ended: HR_FALSE where the backend can tell, else HR_OK.
  Hresult afterEnded;
};

enum class Elsewhere { None, Holds, HoldsOtherCamera, LetGoBefore, LetsGoDuringTheWait, Ended };

struct LockCase {
  const char* what;
  Elsewhere elsewhere;
  std::uint32_t wait;        // ms
  Hresult status;            // HR_FALSE for Ended stands for the world's afterEnded
  bool waitsTheBound = false;
};

inline const LockCase kLockCases[] = {
    {"a free camera", Elsewhere::None, 0, platform::HR_OK},
    {"the same camera again, after its unlock", Elsewhere::None, 100, platform::HR_OK},
    {"held elsewhere for the whole wait", Elsewhere::Holds, 150, platform::HR_ERROR_SEM_TIMEOUT, true},
    {"held elsewhere, no wait", Elsewhere::Holds, 0, platform::HR_ERROR_SEM_TIMEOUT},
    {"let go elsewhere before", Elsewhere::LetGoBefore, 0, platform::HR_OK},
    {"let go elsewhere during the wait", Elsewhere::LetsGoDuringTheWait, 5000, platform::HR_OK},
    {"another camera held elsewhere", Elsewhere::HoldsOtherCamera, 0, platform::HR_OK},
    {"a holder that ended while holding", Elsewhere::Ended, 1000, platform::HR_FALSE},
    {"the camera after its holder ended and was taken over", Elsewhere::None, 0, platform::HR_OK},
};

inline void RunLockContract(const platform::Table& t, const LockWorld& w) {
  using Clock = std::chrono::steady_clock;
  for (const LockCase& c : kLockCases) {
    const bool needsHolder = c.elsewhere != Elsewhere::None;
    if (needsHolder && (w.holdElsewhere == nullptr || (c.elsewhere == Elsewhere::HoldsOtherCamera && w.otherCamera == nullptr)))
      continue;
    SCOPED_TRACE(c.what);
    std::thread letGo;
    if (needsHolder) w.holdElsewhere(c.elsewhere == Elsewhere::HoldsOtherCamera);
    if (c.elsewhere == Elsewhere::LetGoBefore) w.releaseElsewhere();
    if (c.elsewhere == Elsewhere::Ended) w.endElsewhere();
    if (c.elsewhere == Elsewhere::LetsGoDuringTheWait)
      letGo = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        w.releaseElsewhere();
      });
    const auto start = Clock::now();
    const Hresult status = t.lockCamera(w.control, w.path, c.wait);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const Hresult expected = c.elsewhere == Elsewhere::Ended ? w.afterEnded : c.status;
    EXPECT_EQ(static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(expected));
    if (c.waitsTheBound) {
      EXPECT_GE(ms, c.wait - 1.0);
    }
    if (c.elsewhere == Elsewhere::LetsGoDuringTheWait) {
      EXPECT_GE(ms, 150.0);
    }
    EXPECT_LT(ms, c.wait + 2000.0) << "a wait beyond its bound";
    if (!platform::Failed(status)) t.unlockCamera(w.control);
    if (letGo.joinable()) letGo.join();
    if (c.elsewhere == Elsewhere::Holds || c.elsewhere == Elsewhere::HoldsOtherCamera) w.releaseElsewhere();
    if (needsHolder) w.closeElsewhere();
  }
  // Both cameras at once: neither waits for the other.
  if (w.otherCamera != nullptr) {
    EXPECT_EQ(t.lockCamera(w.control, w.path, 0), platform::HR_OK);
    EXPECT_EQ(t.lockCamera(w.otherCamera, w.otherPath, 0), platform::HR_OK);
    t.unlockCamera(w.otherCamera);
    t.unlockCamera(w.control);
  }
  // An unlock of a camera whose lock is not held changes nothing.
  t.unlockCamera(w.control);
  EXPECT_EQ(t.lockCamera(w.control, w.path, 0), platform::HR_OK);
  t.unlockCamera(w.control);
}

}  // namespace contract
