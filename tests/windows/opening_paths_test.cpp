// The paths that no export reaches, on the native backend: the capture-device open with its
// "CLSID" read, the filter attach and their releases, and a serial-engine transfer with its
// sleep, against the simulated camera filter that Wine's device enumerator lists.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "devices/devices.h"
#include "fake_filter.h"
#include "fake_registry.h"
#include "fake_requests.h"
#include "support/library_state.h"
#include "support/sim_fixture.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

namespace {

using hl::AttachState;

// Each test registers devices as registry keys, has the library enumerate, open or attach them,
// and then checks the outcome from three sides: the library's attach state, the filter's count of
// live objects and its request log as text. The fixture starts each test with no devices, an empty
// log and a reset library, and ends it by requiring that no filter object is left. Comparing the
// log also empties it, so each comparison covers one step alone.
constexpr const char* kLowerCaseProxy = "CLSID={17cca71b-ecd7-11d0-b908-00a0c9223196}";

struct Key {
  const char* name;
  const char* values;
};

class NativeOpeningPaths : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FakeRegisterServer(), 1);
    // Registry keys outlive the process, so devices left by a run that ended before its TearDown
    // would otherwise be listed here too.
    FakeRemoveDevices();
    FakeFilterClearRequests();
    hltest::ResetLibrary();
    // The host's own initialisation, so that the library's counted one never tears COM down.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    FakeRemoveDevices();
    hltest::ResetLibrary();
    CoUninitialize();
    // Read last, after the reset and CoUninitialize, so a reference still held now fails the test
    // even when its own checks passed.
    EXPECT_EQ(FakeFilterLiveObjects(), 0);
  }

  // ASSERT_EQ leaves only this function: after a refused key the rest are not added, and the test
  // is marked failed but runs on.
  static void Register(const std::vector<Key>& keys) {
    for (const Key& key : keys) ASSERT_EQ(FakeAddDevice(key.name, key.values), 1) << key.name;
  }

  // The requests since the last call, as text.
  static std::vector<std::string> TakeRequests() {
    std::vector<std::string> lines;
    FakeRequest r;
    for (int i = 0; FakeFilterRequestAt(i, &r) != 0; ++i) {
      char line[160];
      FakeRenderRequest(&r, line, sizeof line);
      lines.emplace_back(line);
    }
    FakeFilterClearRequests();
    return lines;
  }

  // The caller owns the returned reference and gives it back through NativeTable().release. A
  // function with a result cannot use ASSERT, so callers check for null themselves.
  static platform::Object* FirstProxyFilter() {
    platform::Object* filter = nullptr;
    EXPECT_EQ(hl::EnumVideoDevice(hl::KS_PROXY_CLSID_TEXT, &filter), 1);
    EXPECT_NE(filter, nullptr);
    return filter;
  }
};

using Lines = std::vector<std::string>;

// Devices whose "CLSID" is not the proxy's text exactly (lower case, a number) are passed over
// without being bound; the first match is bound and its last device-specific node taken.
TEST_F(NativeOpeningPaths, ConnectOpensTheFirstDeviceOfTheProxyClassAndCloseGivesItBack) {
  Register({{"dev00", "FriendlyName=Lower Case;Nodes=x;CLSID={17cca71b-ecd7-11d0-b908-00a0c9223196}"},
            {"dev01", "FriendlyName=Number;CLSID#=5"},
            {"dev02", "FriendlyName=Bridge Cam;Nodes=--x--x"},
            {"dev03", "FriendlyName=Second Proxy;Nodes=x"}});
  // Registers belong to the device name, so they can be set before any filter object exists. 0x05
  // differs from the 0x00 that value starts with below.
  FakeFilterSetRegister("Bridge Cam", hl::REG_LATCH_STATUS, 0x05);

  testing::internal::CaptureStdout();
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(AttachState.attached, 1);
  // "--x--x" has units at nodes 2 and 5; the open takes the last one without probing, hence the
  // unlearned variant and the empty request log.
  EXPECT_EQ(AttachState.nodeId, 5u);
  EXPECT_EQ(AttachState.xuVariant, hl::XU_VARIANT_UNLEARNED);
  EXPECT_NE(hl::gVCBaseFilter, nullptr);
  EXPECT_NE(hl::gVCTopologyInfo, nullptr);
  // One object stands behind the filter, topology and control pointers; a second would mean that
  // dev03 was bound as well.
  EXPECT_EQ(FakeFilterLiveObjects(), 1);
  EXPECT_EQ(TakeRequests(), Lines{});

  std::uint8_t value = 0x00;
  EXPECT_EQ(hl::RegRead(hl::REG_LATCH_STATUS, value), 1);
  EXPECT_EQ(value, 0x05);
  // A read takes three requests: SET names register 0x8107 low byte first (07 81), LEN learns the
  // reply length of 4, and GET delivers the value in the last byte, 05.
  EXPECT_EQ(TakeRequests(), (Lines{"Bridge Cam SET P 4 n5 00 07 81 00 ok", "Bridge Cam LEN P 4 n5 more 4",
                                   "Bridge Cam GET P 4 n5 00 07 81 05 ok"}));

  hl::CloseCaptureDevice();
  EXPECT_EQ(FakeFilterLiveObjects(), 0);
  EXPECT_EQ(AttachState.attached, 0);
  EXPECT_EQ(AttachState.pIKsControl, nullptr);
  EXPECT_EQ(hl::gVCBaseFilter, nullptr);
  EXPECT_EQ(hl::gVCTopologyInfo, nullptr);
  // A second close finds the pointers null and must neither release again nor send anything.
  hl::CloseCaptureDevice();
  EXPECT_EQ(FakeFilterLiveObjects(), 0);
  EXPECT_EQ(TakeRequests(), Lines{});
}

TEST_F(NativeOpeningPaths, ConnectThatFindsNoUsableDeviceSaysSoAndDetaches) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    const char* printed;
    int liveAfterConnect;  // what the open keeps until CloseCaptureDevice
  };
  // The first two cases match no device, so both messages appear and nothing is bound. The last
  // two bind the filter and then lack an interface, so one object lives until the close.
  const Case cases[] = {
      {"no device", {}, "EnumVideoDevice fail !\nCan not fine device !\n", 0},
      {"a lower-case class id", {{"dev00", kLowerCaseProxy}}, "EnumVideoDevice fail !\nCan not fine device !\n", 0},
      {"no topology", {{"dev00", "FriendlyName=Webcam;Interfaces="}}, "Can not fine device !\n", 1},
      {"no control",
       {{"dev00", "FriendlyName=Topology Only;Interfaces=topology"}},
       "Can not get pIKsControl !\nCan not fine device !\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRemoveDevices();
    Register(c.keys);
    // Starting as attached proves that the failed connect clears the flag.
    hltest::state::Attached();
    testing::internal::CaptureStdout();
    EXPECT_EQ(hl::ConnectCaptureDevice(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(AttachState.attached, 0);
    EXPECT_EQ(FakeFilterLiveObjects(), c.liveAfterConnect);
    hl::CloseCaptureDevice();
    EXPECT_EQ(FakeFilterLiveObjects(), 0);
    EXPECT_EQ(TakeRequests(), Lines{});
  }
}

// The caller keeps its filter; the attach holds its own control until ReleaseAttachedControl.
TEST_F(NativeOpeningPaths, AttachFilterProbesTheFirstUnitAndHoldsItsControl) {
  Register({{"dev00", "FriendlyName=Bridge Cam;Nodes=--x--x;Answers=alternate"}});
  platform::Object* filter = FirstProxyFilter();
  ASSERT_NE(filter, nullptr);

  EXPECT_EQ(hl::AttachFilter(filter), 1);
  EXPECT_EQ(AttachState.attached, 1);
  EXPECT_EQ(AttachState.nodeId, 2u);
  EXPECT_EQ(AttachState.xuVariant, hl::XU_VARIANT_ALTERNATE);
  // The probe tries the primary set first; "noset" makes it repeat the SET on the alternate set,
  // which then also serves LEN and GET and is remembered as the variant.
  EXPECT_EQ(TakeRequests(), (Lines{"Bridge Cam SET P 4 n2 00 00 00 00 noset", "Bridge Cam SET A 4 n2 00 00 00 00 ok",
                                   "Bridge Cam LEN A 4 n2 more 4", "Bridge Cam GET A 4 n2 00 00 00 00 ok"}));
  // With the caller's reference gone, only the attach's control keeps the object alive.
  platform::NativeTable().release(filter);
  EXPECT_EQ(FakeFilterLiveObjects(), 1);

  hl::ReleaseAttachedControl();
  EXPECT_EQ(FakeFilterLiveObjects(), 0);
  EXPECT_EQ(AttachState.pIKsControl, nullptr);
  EXPECT_EQ(AttachState.attached, 0);
}

TEST_F(NativeOpeningPaths, AttachFilterGivesBackWhatItObtainedWhenItFails) {
  struct Case {
    const char* values;
    std::int32_t result;
    std::int32_t attachedAfter;
  };
  const Case cases[] = {
      // No control at all: the status, and the attach state as it was.
      {"FriendlyName=Webcam;Interfaces=", static_cast<std::int32_t>(E_NOINTERFACE), 1},
      {"FriendlyName=Control Only;Interfaces=control", 0, 0},
      {"FriendlyName=No Node Count;NumNodes=fail", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    FakeRemoveDevices();
    Register({{"dev00", c.values}});
    platform::Object* filter = FirstProxyFilter();
    ASSERT_NE(filter, nullptr);
    hltest::state::Attached();
    // A marked state beforehand tells the first case, which leaves attached at 1, from the other
    // two, which clear it.
    hltest::state::AtNode(7);
    EXPECT_EQ(hl::AttachFilter(filter), c.result);
    EXPECT_EQ(AttachState.attached, c.attachedAfter);
    EXPECT_EQ(AttachState.pIKsControl, nullptr);
    platform::NativeTable().release(filter);
    EXPECT_EQ(FakeFilterLiveObjects(), 0);
    EXPECT_EQ(TakeRequests(), Lines{});
  }
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // Converting before the division keeps fractions: 12,000 ticks at 10,000,000 per second give 1.2
  // ms.
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The serial engine's preparation sleeps 1 ms through the platform when 0xB067 read 0x00; a
// transfer then goes through the bridge and 0xB067 is put back.
TEST_F(NativeOpeningPaths, SerialEngineTransfersSleepAndReachTheSerialMemory) {
  Register({{"dev00", "FriendlyName=Bridge Cam;Nodes=x"}});
  testing::internal::CaptureStdout();
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  testing::internal::GetCapturedStdout();
  TakeRequests();

  FakeFilterSetRegister("Bridge Cam", hl::REG_B067, 0x00);
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  EXPECT_EQ(hl::SePrepare(), 1);
  QueryPerformanceCounter(&after);
  // Only a lower bound, slightly under 1 ms for timer granularity, since a sleep may run long on a
  // busy machine.
  EXPECT_GE(Milliseconds(before, after), 0.9);
  EXPECT_EQ(FakeFilterRegister("Bridge Cam", hl::REG_B067), 0x01);
  // Three requests read 0xB067 as 00; the single SET starting with 20 then writes 01 to it.
  EXPECT_EQ(TakeRequests(), (Lines{"Bridge Cam SET P 4 n0 00 67 B0 00 ok", "Bridge Cam LEN P 4 n0 more 4",
                                   "Bridge Cam GET P 4 n0 00 67 B0 00 ok", "Bridge Cam SET P 4 n0 20 67 B0 01 ok"}));

  // SePrepare left 0x01 here; starting again from 0x00 lets the check after the transfers show
  // that the found value was put back.
  FakeFilterSetRegister("Bridge Cam", hl::REG_B067, 0x00);
  EXPECT_EQ(hl::SeWrite(0xA0, 0x0012, 0x5A), 1);
  std::uint8_t value = 0x00;
  EXPECT_EQ(hl::SeRead(0xA0, 0x0012, value), 1);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(FakeFilterRegister("Bridge Cam", hl::REG_B067), 0x00);
  TakeRequests();

  hl::CloseCaptureDevice();
  EXPECT_EQ(FakeFilterLiveObjects(), 0);
}

}  // namespace
