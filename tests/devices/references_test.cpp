// Memory running out while a record is appended to DevList (the list's storage or the name's
// copy): the list stays whole, the result stays its count, and the probed control is neither
// lost nor released while pIKsControl points at it.
#include <gtest/gtest.h>

#include "support/devices_fixture.h"
#include "harrowlensio.h"
#include "support/alloc_fault.h"

namespace hltest {
namespace {

// The simulated table, but the release of the armed device's filter (the probe's last call
// before the append) arms the allocation countdown.
platform::Table gTable;
int gArmedDevice = -1;
int gNth = 0;

void ReleaseThenArm(platform::Object* object) {
  sim::SimTable().release(object);
  const sim::Call& last = sim::TheWorld().calls.back();
  if (last.kind == sim::ObjectKind::Filter && last.device == gArmedDevice) FailAllocation(gNth);
}

class AllocFailureTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    gTable = sim::SimTable();
    gTable.release = ReleaseThenArm;
    platform::SetActive(&gTable);
  }
  void TearDown() override {
    FailAllocation(0);
    gArmedDevice = -1;
    DevicesTest::TearDown();
  }
  // The append of device's record meets the nth allocation failing.
  static void FailAppendOf(int device, int nth) {
    gArmedDevice = device;
    gNth = nth;
  }
};

struct AppendCase {
  const char* name;
  int nth;  // 1: the list's new storage; 2: the copy of the name into it
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class AppendFails : public AllocFailureTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendFails, DeviceIsLeftOutWithItsControlHeldUntilDetach) {
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));  // longer than any in-place string
  FailAppendOf(0, GetParam().nth);

  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(0));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 1);
  EXPECT_EQ(LiveNonControlReferences(), 0);

  DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 0);
  DetachUVCDeviceALL();
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

const AppendCase kAppendCases[] = {{"ListStorage", 1}, {"NameCopy", 2}};
INSTANTIATE_TEST_SUITE_P(AllocFailure, AppendFails, ::testing::ValuesIn(kAppendCases), CaseName());

TEST_F(AllocFailureTest, LaterDevicesAreStillListed) {
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera Two", sim::Answers::Alternate));
  FailAppendOf(0, 2);

  EXPECT_EQ(GetQRXUVCDevCount(), 1);
  ASSERT_EQ(hl::DevList.size(), 1u);
  EXPECT_EQ(hl::DevList[0].name, u"Bridge Camera Two");
  EXPECT_EQ(hl::DevList[0].enumIndex, 1);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(1));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 2);

  DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
}

TEST_F(AllocFailureTest, AnEarlierUnlistedControlGoesOnceNothingPointsAtIt) {
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera Two"));
  FailAppendOf(0, 1);
  gTable.release = [](platform::Object* object) {
    ReleaseThenArm(object);
    if (sim::TheWorld().calls.back().kind == sim::ObjectKind::Filter) gArmedDevice = 1;  // and then the second
  };

  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(1));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 0);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 1), 1);
  DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// The copy of a name that the platform hands over runs out of memory: the exception leaves the
// enumeration through the export's guard, which answers 0. What the walk held at that moment
// (the moniker enumerator, the moniker and its property bag) stays held; no control was obtained
// and the list is empty, so the next enumeration starts clean.
TEST_F(AllocFailureTest, AnExceptionReachesTheExportsGuard) {
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));
  gTable.readString = [](platform::Object* bag, const char* name, std::u16string* value) {
    if (std::string(name) == "FriendlyName") FailAllocation(1);
    return sim::SimTable().readString(bag, name, value);
  };
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::MonikerEnum), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Moniker), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::PropertyBag), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::DeviceEnum) + sim::LiveReferences(sim::ObjectKind::Control), 0);

  gTable.readString = sim::SimTable().readString;
  EXPECT_EQ(GetQRXUVCDevCount(), 1);
}

}  // namespace
}  // namespace hltest
