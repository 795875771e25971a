// AttachUVCDeviceByIndex and DetachUVCDeviceALL: what becomes current, the attach-control
// write, releases, and the per-thread bound on uninitialising COM.
#include <gtest/gtest.h>

#include <thread>

#include "support/devices_fixture.h"
#include "harrowlensio.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"

namespace hltest {
namespace {

using Strings = std::vector<std::string>;

class AttachTest : public DevicesTest {
 protected:
  void ListTwo() {
    TwoBridgeCameras();
    ASSERT_EQ(GetQRXUVCDevCount(), 2);
    sim::TheWorld().calls.clear();
  }
};

TEST_F(AttachTest, SecondPositionBecomesCurrentInItsOwnSetAndNode) {
  ListTwo();
  sim::TheWorld().devices[1].bridge.regs[0xB04D] = 0x41;
  state::SensorPathReady(true);

  EXPECT_EQ(AttachUVCDeviceByIndex(1), 1);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(1));
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.currentIndex, 1u);
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_ALTERNATE);
  EXPECT_EQ(hl::AttachState.nodeId, 5u);
  EXPECT_EQ(hl::AttachState.sensorPathReady, 0);

  // Bit 1 set, every other bit as read.
  EXPECT_EQ(Trace(), (Strings{"CoInitialize", "LockCamera 1", "KsProperty 1", "KsProperty 1", "KsProperty 1",
                              "KsProperty 1", "UnlockCamera 1"}));
  EXPECT_EQ(Wire(), (Strings{"S4 00 4D B0 00", "Q4", "G4", "S4 20 4D B0 43"}));
  for (const Request& r : Requests()) {
    EXPECT_EQ(r.set, Set::Alternate);
    EXPECT_EQ(r.node, 5u);
  }
  EXPECT_EQ(sim::TheWorld().devices[1].bridge.regs[0xB04D], 0x43);
  // Borrowed, not added.
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 1), 1);
}

TEST_F(AttachTest, RefusedPositionOnlyClearsSensorPathReady) {
  ListTwo();
  ASSERT_EQ(AttachUVCDeviceByIndex(1), 1);
  state::SensorPathReady(true);
  hl::AttachStateRecord before = hl::AttachState;
  sim::TheWorld().calls.clear();

  for (unsigned int index : {2u, 3u, 0x10000u, 0x10001u, 0xFFFFFFFFu}) EXPECT_EQ(AttachUVCDeviceByIndex(index), 0);
  EXPECT_EQ(hl::AttachState.sensorPathReady, 0);
  EXPECT_EQ(hl::AttachState.pIKsControl, before.pIKsControl);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.currentIndex, 1u);
  EXPECT_EQ(hl::AttachState.nodeId, before.nodeId);
  EXPECT_EQ(hl::AttachState.xuVariant, before.xuVariant);
  // COM is initialised even when the position is refused; nothing reaches a camera.
  EXPECT_EQ(Trace(), Strings(5, "CoInitialize"));
}

TEST_F(AttachTest, BeforeAnyEnumerationEveryPositionIsRefused) {
  TwoBridgeCameras();
  EXPECT_EQ(AttachUVCDeviceByIndex(0), 0);
  EXPECT_EQ(AttachUVCDeviceByIndex(1), 0);
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(Trace(), (Strings{"CoInitialize", "CoInitialize"}));
}

struct AttachWriteCase {
  const char* name;
  int initial;  // register 0xB04D; -1: the read's GET fails
  const char* write;
  bool writeFails = false;  // the attach answers 1 all the same
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const AttachWriteCase& c, std::ostream* os) { *os << c.name; }

class AttachControlWrite : public AttachTest, public ::testing::WithParamInterface<AttachWriteCase> {};

TEST_P(AttachControlWrite, SetsBitOneByReadModifyWrite) {
  ListTwo();
  if (GetParam().initial < 0)
    sim::Inject(sim::FailRequest(sim::RequestKind::Get).OnSelector(4));
  else
    sim::TheWorld().devices[0].bridge.regs[0xB04D] = static_cast<std::uint8_t>(GetParam().initial);
  if (GetParam().writeFails) sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(4).Nth(2));
  EXPECT_EQ(AttachUVCDeviceByIndex(0), 1);
  EXPECT_EQ(Sets(), (Strings{"S4 00 4D B0 00", GetParam().write}));
}

const AttachWriteCase kAttachWrites[] = {
    {"BitsKept", 0x41, "S4 20 4D B0 43"},
    {"AlreadySet", 0xFF, "S4 20 4D B0 FF"},
    {"Zero", 0x00, "S4 20 4D B0 02"},
    {"ReadFails", -1, "S4 20 4D B0 02"},
    {"WriteFails", 0x41, "S4 20 4D B0 43", true},
};
INSTANTIATE_TEST_SUITE_P(Attach, AttachControlWrite, ::testing::ValuesIn(kAttachWrites), CaseName());

TEST_F(AttachTest, AttachingTwiceWritesTwice) {
  ListTwo();
  sim::TheWorld().devices[0].bridge.regs[0xB04D] = 0x41;
  EXPECT_EQ(AttachUVCDeviceByIndex(0), 1);
  EXPECT_EQ(AttachUVCDeviceByIndex(0), 1);
  EXPECT_EQ(Sets(), (Strings{"S4 00 4D B0 00", "S4 20 4D B0 43", "S4 00 4D B0 00", "S4 20 4D B0 43"}));
}

TEST_F(AttachTest, DetachReleasesEachControlOnceAndKeepsTheRest) {
  ListTwo();
  ASSERT_EQ(AttachUVCDeviceByIndex(1), 1);
  hl::AttachStateRecord before = hl::AttachState;
  sim::TheWorld().calls.clear();

  DetachUVCDeviceALL();
  DetachUVCDeviceALL();
  // The enumeration and the attach initialised COM; each detach gives one back.
  EXPECT_EQ(Trace(), (Strings{"Release Control 0", "Release Control 1", "CoUninitialize", "CoUninitialize"}));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(hl::AttachState.pIKsControl, before.pIKsControl);
  EXPECT_EQ(hl::AttachState.currentIndex, 1u);
  EXPECT_EQ(hl::AttachState.nodeId, 5u);
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_ALTERNATE);

  // Nothing reaches a camera any more; a new enumeration is needed.
  sim::TheWorld().calls.clear();
  EXPECT_EQ(GetSnapLevel(), 0);
  EXPECT_EQ(SetGPIO9Level(1), 0);
  EXPECT_TRUE(sim::CallsOf(sim::Op::KsProperty).empty());
  EXPECT_EQ(AttachUVCDeviceByIndex(0), 0);
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, nullptr, 0), 0);
  EXPECT_EQ(sim::TheWorld().callsOnDeadObjects, 0);
}

TEST_F(AttachTest, DetachOnAnEmptyListOnlyClearsAttachedAndUninitialisesOnce) {
  ASSERT_EQ(AttachUVCDeviceByIndex(0), 0);  // one initialisation of the library's on this thread
  state::Attached();
  sim::TheWorld().calls.clear();
  DetachUVCDeviceALL();
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(Trace(), (Strings{"CoUninitialize"}));
}

// The host's own initialisation of its thread is never undone: the library uninitialises only
// as often as its own initialisations there succeeded.
struct ComCase {
  const char* name;
  std::vector<char> steps;  // E enumerate, A attach 0, D detach
  int uninits;
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const ComCase& c, std::ostream* os) { *os << c.name; }

class ComBound : public AttachTest, public ::testing::WithParamInterface<ComCase> {};

TEST_P(ComBound, NeverUninitialisesBeyondItsOwnInitialisations) {
  sim::HostCoInitialize();
  sim::AddDevice(sim::BridgeCamera());
  for (char step : GetParam().steps) {
    if (step == 'E') GetQRXUVCDevCount();
    if (step == 'A') AttachUVCDeviceByIndex(0);
    if (step == 'D') DetachUVCDeviceALL();
  }
  const sim::ThreadCom& com = sim::ComOfThisThread();
  EXPECT_EQ(com.uninits, GetParam().uninits);
  EXPECT_EQ(com.overUninits, 0);
  EXPECT_GE(com.depth, 1);  // the host's initialisation still stands
}

const ComCase kComCases[] = {
    {"DetachFirst", {'D', 'D', 'D'}, 0},
    // The enumeration's own detach finds no initialisation; it leaves three (start, probe, attach).
    {"EnumerationFirst", {'E', 'D', 'D', 'D', 'D', 'D'}, 3},
    {"RefusedAttachCounts", {'A', 'D', 'D'}, 1},
    {"TwoEnumerations", {'E', 'E', 'D'}, 2},
};
INSTANTIATE_TEST_SUITE_P(Attach, ComBound, ::testing::ValuesIn(kComCases), CaseName());

TEST_F(AttachTest, InitialisationThatFailsIsNotCounted) {
  sim::ComOfThisThread().otherApartment = true;  // CoInitialize answers RPC_E_CHANGED_MODE
  AttachUVCDeviceByIndex(0);
  DetachUVCDeviceALL();
  EXPECT_TRUE(sim::CallsOf(sim::Op::CoUninitialize).empty());
}

TEST_F(AttachTest, CountIsKeptPerThread) {
  sim::AddDevice(sim::BridgeCamera());
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  std::thread other([] {
    sim::HostCoInitialize();
    DetachUVCDeviceALL();  // the library never initialised this thread
    EXPECT_EQ(sim::ComOfThisThread().uninits, 0);
    EXPECT_GE(sim::ComOfThisThread().depth, 1);
  });
  other.join();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  DetachUVCDeviceALL();
  EXPECT_EQ(sim::ComOfThisThread().uninits, 1);
}

}  // namespace
}  // namespace hltest
