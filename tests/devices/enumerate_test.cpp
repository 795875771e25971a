// GetQRXUVCDevCount on small simulated worlds: the platform calls in order, the requests, the
// resulting DevList and AttachState, the log file's lines and the references left held.
#include <gtest/gtest.h>

#include "devices/devices.h"
#include "support/devices_fixture.h"
#include "harrowlensio.h"
#include "support/requests.h"
#include "support/wire.h"

namespace hltest {
namespace {

using Strings = std::vector<std::string>;

Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Strings kStart = {"CoInitialize", "CreateSystemDeviceEnum", "CreateVideoInputEnum", "Release DeviceEnum", "Reset"};
const Strings kEnd = {"Next", "Release MonikerEnum"};

// The probe of device d up to its node search, with the unit found at node 2.
Strings ProbeToUnitNode(int d) {
  std::string n = std::to_string(d);
  return {"Next " + n,         "BindToStorage " + n,  "ReadString " + n,     "ReadString " + n,
          "Release PropertyBag " + n, "BindToObject " + n, "CoInitialize",    "QueryControl " + n,
          "QueryTopology " + n, "NumNodes " + n,    "NodeType " + n + ":0", "NodeType " + n + ":1",
          "NodeType " + n + ":2", "Release Topology " + n};
}

using EnumerateTest = DevicesTest;

TEST_F(EnumerateTest, PlainWebcamThenBridgeCameraListsTheSecondAndAttachesIt) {
  PlainWebcamThenBridgeCamera();
  EXPECT_EQ(GetQRXUVCDevCount(), 1);

  EXPECT_EQ(Trace(), Concat({kStart,
                             {"Next 0", "BindToStorage 0", "ReadString 0", "ReadString 0", "Release PropertyBag 0",
                              "BindToObject 0", "CoInitialize", "QueryControl 0", "Release Filter 0", "Release Moniker 0"},
                             ProbeToUnitNode(1),
                             {"LockCamera 1", "KsProperty 1", "KsProperty 1", "KsProperty 1", "KsProperty 1",
                              "KsProperty 1", "UnlockCamera 1", "Release Filter 1", "Release Moniker 1"},
                             kEnd,
                             {"CoInitialize", "LockCamera 1", "KsProperty 1", "KsProperty 1", "KsProperty 1",
                              "KsProperty 1", "UnlockCamera 1"}}));
  // Probe read of 0x0000, probe setup, control 24's length, then the attach's read-modify-write.
  EXPECT_EQ(Wire(), (Strings{"S4 00 00 00 00", "Q4", "G4", "S4 20 0F 81 24", "Q24", "S4 00 4D B0 00", "Q4", "G4",
                             "S4 20 4D B0 02"}));
  for (const Request& r : Requests()) {
    EXPECT_EQ(r.set, Set::Primary);
    EXPECT_EQ(r.node, 2u);
  }

  ASSERT_EQ(hl::DevList.size(), 1u);
  const hl::DevRecord& record = hl::DevList[0];
  EXPECT_EQ(record.name, u"Bridge Camera");
  EXPECT_EQ(record.enumIndex, 1);
  EXPECT_EQ(record.control, ControlOf(1));
  EXPECT_EQ(record.xuKind, hl::XU_KIND_SHORT_BLOCK);
  EXPECT_EQ(record.xuVariant, hl::XU_VARIANT_PRIMARY);
  EXPECT_EQ(record.nodeId, 2u);

  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(1));
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.currentIndex, 0u);
  EXPECT_EQ(hl::AttachState.nodeId, 2u);
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_PRIMARY);

  EXPECT_EQ(LogLines(), (std::vector<LogLine>{{"enumerate.cpp", "1 11   fails"}, {"enumerate.cpp", "InitControlForDeviceEx fails"}}));

  // The list holds the one control; everything else was given back.
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 1), 1);
  EXPECT_EQ(LiveNonControlReferences(), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);

  // At the start, at each bound filter and at the attach; the opening detach had nothing to undo.
  const sim::ThreadCom& com = sim::ComOfThisThread();
  EXPECT_EQ(com.libraryInits, 4);
  EXPECT_EQ(com.uninits, 0);
}

TEST_F(EnumerateTest, TwoBridgeCamerasKeepTheSetAndNodeEachAnswered) {
  TwoBridgeCameras();
  EXPECT_EQ(GetQRXUVCDevCount(), 2);
  ASSERT_EQ(hl::DevList.size(), 2u);
  EXPECT_EQ(hl::DevList[0].xuVariant, hl::XU_VARIANT_PRIMARY);
  EXPECT_EQ(hl::DevList[0].nodeId, 2u);
  EXPECT_EQ(hl::DevList[1].xuVariant, hl::XU_VARIANT_ALTERNATE);
  EXPECT_EQ(hl::DevList[1].nodeId, 5u);
  EXPECT_EQ(hl::DevList[1].enumIndex, 1);

  // Camera B's first request is refused in the primary set and repeated in the alternate one;
  // the rest go out in the alternate set straight away.
  std::vector<Request> toB;
  for (const Request& r : Requests())
    if (r.node == 5) toB.push_back(r);
  ASSERT_EQ(toB.size(), 6u);
  EXPECT_EQ(toB[0].set, Set::Primary);
  EXPECT_EQ(toB[0].status, platform::HR_ERROR_SET_NOT_FOUND);
  for (std::size_t i = 1; i < toB.size(); ++i) EXPECT_EQ(toB[i].set, Set::Alternate);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(0));
  EXPECT_EQ(hl::AttachState.nodeId, 2u);
}

struct StartCase {
  const char* name;
  void (*world)();
  Strings trace;
  const char* message;
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class EnumerationStart : public DevicesTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EnumerationStart, EndsWithZeroAndItsMessage) {
  GetParam().world();
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_EQ(Trace(), GetParam().trace);
  EXPECT_EQ(LogLines(), (std::vector<LogLine>{{"enumerate.cpp", GetParam().message}}));
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control) + LiveNonControlReferences(), 0);
}

const StartCase kStartCases[] = {
    // The category holds no device: S_FALSE.
    {"NoDevice", [] {}, {"CoInitialize", "CreateSystemDeviceEnum", "CreateVideoInputEnum", "Release DeviceEnum"},
     "CreateClassEnumerator fails"},
    {"ClassEnumeratorFails",
     [] {
       sim::AddDevice(sim::BridgeCamera());
       sim::TheWorld().classEnumStatus = platform::HR_FAIL;
     },
     {"CoInitialize", "CreateSystemDeviceEnum", "CreateVideoInputEnum", "Release DeviceEnum"},
     "CreateClassEnumerator fails"},
    {"DeviceEnumeratorFails",
     [] {
       sim::AddDevice(sim::BridgeCamera());
       sim::TheWorld().createEnumStatus = platform::HR_FAIL;
     },
     {"CoInitialize", "CreateSystemDeviceEnum"}, "CoCreateInstance fails"},
};
INSTANTIATE_TEST_SUITE_P(Enumerate, EnumerationStart, ::testing::ValuesIn(kStartCases), CaseName());

// Only a negative status stops the enumeration at the device enumerator.
TEST_F(DevicesTest, ADeviceEnumeratorWithAPositiveStatusIsUsed) {
  sim::AddDevice(sim::BridgeCamera());
  for (platform::Hresult status : {platform::HR_FALSE, platform::Hresult{2}}) {
    SCOPED_TRACE(status);
    sim::TheWorld().createEnumStatus = status;
    EXPECT_EQ(GetQRXUVCDevCount(), 1);
    EXPECT_EQ(LiveNonControlReferences(), 0);
  }
}

struct ProbeCase {
  const char* name;
  void (*world)(sim::Device&);
  Strings probe;  // from the device's Next to its moniker's release
  std::vector<LogLine> log;
  int attached;      // left by the probe
  int controlsHeld;  // references of the device's control still held
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeFailure : public DevicesTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeFailure, SkipsTheDeviceLoggingInnermostFirst) {
  GetParam().world(sim::AddDevice(sim::BridgeCamera()));
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_EQ(Trace(), Concat({kStart, GetParam().probe, kEnd}));
  EXPECT_EQ(LogLines(), GetParam().log);
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(hl::AttachState.attached, GetParam().attached);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), GetParam().controlsHeld);
  if (GetParam().controlsHeld > 0) {
    EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(0));
  }
  EXPECT_EQ(LiveNonControlReferences(), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// A name that could not be read; one that could, and the device's path after it.
const Strings kNameFails = {"Next 0", "BindToStorage 0", "ReadString 0", "Release PropertyBag 0"};
const Strings kNameRead = {"Next 0", "BindToStorage 0", "ReadString 0", "ReadString 0", "Release PropertyBag 0"};
const Strings kToControl = Concat({kNameRead, {"BindToObject 0", "CoInitialize", "QueryControl 0"}});
const Strings kToNodeCount = Concat({kToControl, {"QueryTopology 0", "NumNodes 0"}});

const ProbeCase kProbeCases[] = {
    {"NoPropertyBag", [](sim::Device& d) { d.bindStorageStatus = platform::HR_FAIL; },
     {"Next 0", "BindToStorage 0", "Release Moniker 0"}, {}, 0, 0},
    {"NameUnreadable", [](sim::Device& d) { d.nameStatus = platform::HR_FAIL; },
     Concat({kNameFails, {"Release Moniker 0"}}), {}, 0, 0},
    {"NameNotAString", [](sim::Device& d) { d.nameIsString = false; }, Concat({kNameFails, {"Release Moniker 0"}}), {},
     0, 0},
    {"NameOutOfMemory", [](sim::Device& d) { d.nameStatus = platform::HR_OUTOFMEMORY; },
     Concat({kNameFails, {"Release Moniker 0"}}), {}, 0, 0},
    {"FilterDoesNotBind", [](sim::Device& d) { d.bindStatus = platform::HR_FAIL; },
     Concat({kNameRead, {"BindToObject 0", "Release Moniker 0"}}), {{"enumerate.cpp", "BindToObject 11 fails"}}, 0, 0},
    {"NoControl", [](sim::Device& d) { d.controlStatus = platform::HR_NOINTERFACE; },
     Concat({kToControl, {"Release Filter 0", "Release Moniker 0"}}),
     {{"enumerate.cpp", "1 11   fails"}, {"enumerate.cpp", "InitControlForDeviceEx fails"}}, 0, 0},
    {"NoTopology", [](sim::Device& d) { d.topologyStatus = platform::HR_NOINTERFACE; },
     Concat({kToControl, {"QueryTopology 0", "Release Control 0", "Release Filter 0", "Release Moniker 0"}}),
     {{"enumerate.cpp", "2 22   fails"}, {"enumerate.cpp", "InitControlForDeviceEx fails"}}, 0, 0},
    {"NodeCountFails", [](sim::Device& d) { d.numNodesStatus = platform::HR_FAIL; },
     Concat({kToNodeCount, {"Release Control 0", "Release Topology 0", "Release Filter 0", "Release Moniker 0"}}),
     {{"find_node.cpp", "get_NumNodes   fails"}, {"enumerate.cpp", "3 33   fails"}, {"enumerate.cpp", "InitControlForDeviceEx fails"}},
     0, 0},
    // A positive status is no failure of the node search, yet the probe gives up on it: the
    // control it already holds is given back rather than lost with the record.
    {"NodeCountAnswersFalse",
     [](sim::Device&) { sim::Inject(sim::Fail(sim::Op::NumNodes).Answering(platform::HR_FALSE)); },
     Concat({kToNodeCount, {"Release Topology 0", "Release Control 0", "Release Filter 0", "Release Moniker 0"}}),
     {{"find_node.cpp", "GUID   fails"}, {"enumerate.cpp", "InitControlForDeviceEx fails"}}, 0, 0},
    // Both sets refuse the register read; the control stays held and current.
    {"NoQrx", [](sim::Device& d) { d.answers = sim::Answers::Neither; },
     Concat({kToNodeCount,
             {"NodeType 0:0", "NodeType 0:1", "NodeType 0:2", "Release Topology 0", "LockCamera 0", "KsProperty 0",
              "KsProperty 0", "UnlockCamera 0", "Release Filter 0", "Release Moniker 0"}}),
     {{"enumerate.cpp", "no qrx"}}, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Enumerate, ProbeFailure, ::testing::ValuesIn(kProbeCases), CaseName());

TEST_F(EnumerateTest, TopologyWithoutUnitAddressesTheNodeEqualToTheCount) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera());
  d.nodes.assign(3, d.nodes[0]);  // three nodes, none an extension unit
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_EQ(LogMessages(), (Strings{"GUID   fails", "no qrx"}));
  std::vector<Request> requests = Requests();
  ASSERT_FALSE(requests.empty());
  for (const Request& r : requests) EXPECT_EQ(r.node, 3u);
  EXPECT_EQ(hl::AttachState.nodeId, 3u);
}

TEST_F(EnumerateTest, NoQrxAsOnlyDeviceStaysTheTargetOfRequests) {
  SilentCamera();
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(0));
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_UNLEARNED);
  EXPECT_EQ(AttachUVCDeviceByIndex(0), 0);

  std::size_t before = sim::TheWorld().calls.size();
  EXPECT_EQ(GetSnapLevel(), 0);
  auto calls = sim::TheWorld().calls;
  ASSERT_GT(calls.size(), before);
  for (std::size_t i = before; i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i].op == sim::Op::KsProperty || calls[i].op == sim::Op::LockCamera ||
                calls[i].op == sim::Op::UnlockCamera);
    EXPECT_EQ(calls[i].device, 0);
  }
  // No record holds it, yet the detach releases it once.
  DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control, 0), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// Each enumeration probes the silent camera again; the control of the one before is then
// pointed at by nothing and must not stay held.
TEST_F(EnumerateTest, NoQrxHoldsAtMostOneControl) {
  SilentCamera();
  SilentCamera();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(GetQRXUVCDevCount(), 0);
    EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 1);
    EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(1));
  }
  DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

TEST_F(EnumerateTest, LastProbedDeviceLeavesItsNodeAndVariant) {
  sim::AddDevice(sim::BridgeCamera(u"Silent", sim::Answers::Neither, 1));
  sim::AddDevice(sim::PlainWebcam());
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  // The webcam, probed last, reset both; the silent camera's control stays current.
  EXPECT_EQ(hl::AttachState.nodeId, hl::NODE_ID_NONE);
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_UNLEARNED);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.pIKsControl, ControlOf(0));
}

struct KindCase {
  const char* name;
  int length;  // of control 24; -1: no such control
  std::int32_t kind;
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class BlockControlLength : public DevicesTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(BlockControlLength, ClassifiesTheUnit) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera());
  if (GetParam().length < 0)
    d.bridge.controlLength.erase(24);
  else
    d.bridge.controlLength[24] = static_cast<std::uint32_t>(GetParam().length);
  EXPECT_EQ(GetQRXUVCDevCount(), 1);
  ASSERT_EQ(hl::DevList.size(), 1u);
  EXPECT_EQ(hl::DevList[0].xuKind, GetParam().kind);
}

const KindCase kKindCases[] = {
    {"Four", 4, hl::XU_KIND_SHORT_BLOCK}, {"ThirtySix", 36, hl::XU_KIND_LONG_BLOCK},
    {"OtherLength", 33, hl::XU_KIND_BASIC}, {"NoLength", -1, hl::XU_KIND_BASIC}};
INSTANTIATE_TEST_SUITE_P(Enumerate, BlockControlLength, ::testing::ValuesIn(kKindCases), CaseName());

TEST_F(EnumerateTest, SecondEnumerationReleasesTheFirstListBeforeItStarts) {
  TwoBridgeCameras();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  platform::Object* first[] = {ControlOf(0), ControlOf(1)};
  std::size_t before = sim::TheWorld().calls.size();

  EXPECT_EQ(GetQRXUVCDevCount(), 2);
  Strings second = Trace(before);
  ASSERT_GE(second.size(), 5u);
  EXPECT_EQ(Strings(second.begin(), second.begin() + 5),
            (Strings{"Release Control 0", "Release Control 1", "CoUninitialize", "CoInitialize", "CreateSystemDeviceEnum"}));
  for (platform::Object* old : first) EXPECT_EQ(reinterpret_cast<sim::Object*>(old)->refs, 0);

  // The same list, with the new references.
  ASSERT_EQ(hl::DevList.size(), 2u);
  EXPECT_EQ(hl::DevList[0].name, u"Camera A");
  EXPECT_EQ(hl::DevList[1].name, u"Camera B");
  EXPECT_EQ(hl::DevList[0].control, ControlOf(0));
  EXPECT_NE(hl::DevList[0].control, first[0]);
  EXPECT_EQ(sim::LiveReferences(sim::ObjectKind::Control), 2);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// The result is the list's count in every world, whatever failed where.
TEST_F(EnumerateTest, ResultIsAlwaysTheListCount) {
  SilentCamera();
  sim::AddDevice(sim::BridgeCamera(u"One"));
  sim::AddDevice(sim::PlainWebcam());
  sim::AddDevice(sim::BridgeCamera(u"Two", sim::Answers::Alternate));
  sim::AddDevice(sim::BridgeCamera(u"Gone")).bindStatus = platform::HR_FAIL;
  EXPECT_EQ(GetQRXUVCDevCount(), 2);
  ASSERT_EQ(hl::DevList.size(), 2u);
  EXPECT_EQ(hl::DevList[0].enumIndex, 1);
  EXPECT_EQ(hl::DevList[1].enumIndex, 3);
  for (int i = 0; i < 3; ++i) {
    sim::TheWorld().devices[1].bindStatus = i == 1 ? platform::HR_FAIL : platform::HR_OK;
    int count = GetQRXUVCDevCount();
    EXPECT_EQ(static_cast<std::size_t>(count), hl::DevList.size());
    EXPECT_EQ(count, i == 1 ? 1 : 2);
  }
}

}  // namespace
}  // namespace hltest
