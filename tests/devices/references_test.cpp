// Memory running out while a record is appended to DevList (the list's storage or the name's
// copy): the list stays whole, the result stays its count, and the probed control is neither
// lost nor released while pIKsControl points at it.
#include <gtest/gtest.h>

#include "support/devices_fixture.h"
#include "harrowlensio.h"
#include "support/alloc_fault.h"

namespace hltest {
namespace {

// The library's own allocations failing, the simulated world's spared: in an enumeration of
// bridge cameras, the 1st of a camera's is its record's place in the list, the 2nd the copy of its
// name into the record.
class AllocFailureTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    SpareAllocationsWhere(sim::InsideWorld);
  }
  void TearDown() override {
    FailAllocation(0);
    SpareAllocationsWhere(nullptr);
    DevicesTest::TearDown();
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
  FailAllocation(GetParam().nth);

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
  FailAllocation(2);  // the first camera's name copy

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
  FailAllocation(1, 2);  // both cameras' places in the list

  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(1));
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 0);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 1), 1);
  DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// The platform runs out of memory as it hands over a name and lets the exception through (no
// backend may): it leaves the enumeration through the export's guard, which answers 0. What the walk held at that moment
// (the moniker enumerator, the moniker and its property bag) stays held; no control was obtained
// and the list is empty, so the next enumeration starts clean.
TEST_F(AllocFailureTest, AnExceptionReachesTheExportsGuard) {
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));
  sim::Inject(sim::Throw(sim::Op::ReadString).OnValue("FriendlyName"));
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::MonikerEnum), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Moniker), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::PropertyBag), 1);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::DeviceEnum) + sim::LiveReferences(sim::ObjectKind::Control), 0);

  EXPECT_EQ(GetQRXUVCDevCount(), 1);
}

}  // namespace
}  // namespace hltest
