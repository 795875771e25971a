#include <string>
#include <vector>

#include "devices/devices.h"
#include "platform/sim/sim.h"
#include "support/requests.h"
#include "support/sim_fixture.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

using sim::ObjectKind;

class OpeningPaths : public SimTest {
 protected:
  static int DeviceOf(platform::Object* o) { return reinterpret_cast<sim::Object*>(o)->device; }
  static int Live(ObjectKind kind) { return sim::LiveReferences(kind); }
  static std::size_t Count(sim::Op op) { return sim::CallsOf(op).size(); }
  // No reference of the enumeration is left behind and none was released twice.
  static void ExpectWalkReleased() {
    EXPECT_EQ(Live(ObjectKind::DeviceEnum), 0);
    EXPECT_EQ(Live(ObjectKind::MonikerEnum), 0);
    EXPECT_EQ(Live(ObjectKind::Moniker), 0);
    EXPECT_EQ(Live(ObjectKind::PropertyBag), 0);
    EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
  }
  // A bridge camera whose topology has device-specific nodes 2 and 5.
  static sim::Device TwoUnits() {
    sim::Device d = sim::BridgeCamera(u"Two Units", sim::Answers::Primary, 2, 7);
    d.nodes[5] = platform::KSNODETYPE_DEV_SPECIFIC;
    return d;
  }
  // The device's filter offers no such interface (QueryControl, QueryTopology).
  static sim::Fault NoInterface(sim::Op op) { return sim::Fail(op).Answering(platform::HR_NOINTERFACE).FromThenOn(); }
  // The first device's "CLSID" read with a success other than S_OK, its value delivered.
  static sim::Fault ReadOfClassId(platform::Hresult status) {
    return sim::Answer(sim::Op::ReadString, status).OnValue("CLSID").OnDevice(0).FromThenOn();
  }
  // A new world of one TwoUnits device changed by make; the filter of it that the test holds.
  static platform::Object* OnlyDevice(void (*make)(sim::Device&)) {
    sim::Install();
    ResetLibrary();
    sim::Device d = TwoUnits();
    make(d);
    sim::AddDevice(d);
    return sim::HeldFilter(0);
  }
};

TEST_F(OpeningPaths, NoVideoDevice) {
  platform::Object* filter = nullptr;
  EXPECT_EQ(hl::EnumVideoDevice(hl::KS_PROXY_CLSID_TEXT, &filter), 0);
  EXPECT_EQ(filter, nullptr);
  // HR_FALSE is a success code in COM terms, yet no enumerator comes with it when the category is
  // empty. The search has to treat it as nothing found.
  EXPECT_EQ(sim::CallsOf(sim::Op::CreateVideoInputEnum).at(0).status, platform::HR_FALSE);
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::OpenCaptureDevice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "EnumVideoDevice fail !\n");
  ExpectWalkReleased();
}

TEST_F(OpeningPaths, DeviceEnumeratorMissing) {
  sim::AddDevice(sim::BridgeCamera());
  // Only S_OK will do; an enumerator that came with another status is given back.
  for (platform::Hresult status : {platform::HR_FALSE, platform::Hresult{2}, platform::HR_FAIL}) {
    SCOPED_TRACE(status);
    sim::TheWorld().faults.clear();
    sim::Inject((platform::Failed(status) ? sim::Fail(sim::Op::CreateSystemDeviceEnum).Answering(status)
                                          : sim::Answer(sim::Op::CreateSystemDeviceEnum, status))
                    .FromThenOn());
    platform::Object* filter = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(hl::EnumVideoDevice("{sought}", &filter), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{sought} !\ncan't CoCreateInstance\n");
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(Count(sim::Op::CreateVideoInputEnum), 0u);
    EXPECT_EQ(Live(ObjectKind::DeviceEnum), 0);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::ConnectCaptureDevice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{17CCA71B-ECD7-11D0-B908-00A0C9223196} !\ncan't CoCreateInstance\nEnumVideoDevice fail !\n"
            "Can not fine device !\n");
}

// Which devices' "CLSID" match: the first device is the case, the second always matches.
TEST_F(OpeningPaths, TheFirstExactClassIdMatches) {
  struct Case {
    const char* name;
    void (*make)(sim::Device&);
    int matched;  // device index
  };
  const Case cases[] = {
      {"the proxy", [](sim::Device&) {}, 0},
      {"lower case", [](sim::Device& d) { d.clsid = u"{17cca71b-ecd7-11d0-b908-00a0c9223196}"; }, 1},
      {"another class", [](sim::Device& d) { d = sim::PlainWebcam(); }, 1},
      {"a number", [](sim::Device& d) { d.clsidIsString = false; }, 1},
      {"no property bag", [](sim::Device&) { sim::Inject(sim::Fail(sim::Op::BindToStorage).OnDevice(0).FromThenOn()); }, 1},
      {"without braces", [](sim::Device& d) { d.clsid = u"17CCA71B-ECD7-11D0-B908-00A0C9223196"; }, 1},
      {"with a tail", [](sim::Device& d) { d.clsid += u" "; }, 1},
      {"too long to convert", [](sim::Device& d) { d.clsid = std::u16string(300, u'A'); }, 1},
      {"read with S_FALSE", [](sim::Device&) { sim::Inject(ReadOfClassId(platform::HR_FALSE)); }, 1},
      {"read with another positive status", [](sim::Device&) { sim::Inject(ReadOfClassId(2)); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Install();
    ResetLibrary();
    sim::Device first = sim::BridgeCamera(u"First");
    c.make(first);
    sim::AddDevice(first);
    sim::AddDevice(sim::BridgeCamera(u"Second"));
    platform::Object* filter = nullptr;
    EXPECT_EQ(hl::EnumVideoDevice(hl::KS_PROXY_CLSID_TEXT, &filter), 1);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(DeviceOf(filter), c.matched);
    EXPECT_EQ(Count(sim::Op::BindToObject), 1u);
    EXPECT_EQ(Live(ObjectKind::Filter), 1);
    ExpectWalkReleased();
  }
}

TEST_F(OpeningPaths, AMatchWhoseFilterCannotBeBound) {
  sim::AddDevice(sim::BridgeCamera());
  sim::Inject(sim::Fail(sim::Op::BindToObject).OnDevice(0).FromThenOn());
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* filter = nullptr;
  EXPECT_EQ(hl::EnumVideoDevice(hl::KS_PROXY_CLSID_TEXT, &filter), 1);
  EXPECT_EQ(filter, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::OpenCaptureDevice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "gVCBaseFilter = NULL !\n");
  ExpectWalkReleased();
}

TEST_F(OpeningPaths, InitControlTakesTheLastDeviceSpecificNode) {
  sim::AddDevice(TwoUnits());
  platform::Object* filter = sim::HeldFilter(0);
  platform::Object* topology = nullptr;
  EXPECT_EQ(hl::InitControlForFilter(filter, &topology), 1);
  EXPECT_EQ(hl::AttachState.nodeId, 5u);
  // All seven node types are read: the walk does not stop at node 2, and the later match at node 5
  // overwrites it.
  EXPECT_EQ(Count(sim::Op::NodeType), 7u);
  EXPECT_NE(topology, nullptr);
  EXPECT_NE(hl::AttachState.pIKsControl, nullptr);

  // The node search of the filter attach takes the first.
  ASSERT_EQ(hl::AttachFilter(filter), 1);
  EXPECT_EQ(hl::AttachState.nodeId, 2u);
}

TEST_F(OpeningPaths, InitControlOutcomes) {
  struct Case {
    const char* name;
    void (*make)(sim::Device&);
    int result;
    std::uint32_t nodeId;
    bool control;
    const char* printed;
  };
  const Case cases[] = {
      {"no device-specific node", [](sim::Device& d) { d.nodes[2] = d.nodes[5] = d.nodes[0]; }, 1, 0xFFFFFFFF, true, ""},
      {"node count fails", [](sim::Device&) { sim::Inject(sim::Fail(sim::Op::NumNodes).FromThenOn()); }, 1, 0xFFFFFFFF,
       true, ""},
      {"a node type fails",
       [](sim::Device&) { sim::Inject(sim::Fail(sim::Op::NodeType).OnNode(5).Answering(platform::HR_ERROR_NOT_FOUND).FromThenOn()); },
       1, 2, true, ""},
      {"no topology", [](sim::Device&) { sim::Inject(NoInterface(sim::Op::QueryTopology)); }, 0, 0xFFFFFFFF, false, ""},
      {"no control", [](sim::Device&) { sim::Inject(NoInterface(sim::Op::QueryControl)); }, 0, 5, false,
       "Can not get pIKsControl !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Object* filter = OnlyDevice(c.make);
    platform::Object* topology = nullptr;
    state::AtNode(7);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hl::InitControlForFilter(filter, &topology), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(hl::AttachState.nodeId, c.nodeId);
    EXPECT_EQ(hl::AttachState.pIKsControl != nullptr, c.control);
    EXPECT_EQ(Count(sim::Op::QueryControl), c.name == std::string("no topology") ? 0u : 1u);
  }
}

TEST_F(OpeningPaths, ConnectMakesTheDeviceCurrentWithoutAProbe) {
  sim::AddDevice(sim::PlainWebcam());
  sim::AddDevice(TwoUnits());
  // Variant and position are set to recognisable values first, because connecting must leave both
  // alone; it replaces the node, the control and the attached flag.
  state::Learned(hl::XU_VARIANT_ALTERNATE);
  state::AtPosition(3);
  EXPECT_EQ(hl::ConnectCaptureDevice(), 1);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.nodeId, 5u);
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_ALTERNATE);
  EXPECT_EQ(hl::AttachState.currentIndex, 3u);
  ASSERT_NE(hl::AttachState.pIKsControl, nullptr);
  // The plain webcam at position 0 has another class id, so all three references must come from
  // device 1.
  EXPECT_EQ(DeviceOf(hl::AttachState.pIKsControl), 1);
  EXPECT_EQ(DeviceOf(hl::gVCBaseFilter), 1);
  EXPECT_EQ(DeviceOf(hl::gVCTopologyInfo), 1);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(hl::DevList.empty());
  EXPECT_EQ(Count(sim::Op::CoInitialize), 1u);
  ExpectWalkReleased();
}

TEST_F(OpeningPaths, AFailedConnectClearsAttached) {
  sim::AddDevice(sim::PlainWebcam());
  // Sets the flag by hand, so the zero at the end shows that a failed connect clears it rather
  // than leaving an earlier attachment marked as current.
  state::Attached();
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::ConnectCaptureDevice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "EnumVideoDevice fail !\nCan not fine device !\n");
  EXPECT_EQ(hl::AttachState.attached, 0);
}

TEST_F(OpeningPaths, CloseTwiceReleasesOnceAndUninitialisesOnce) {
  sim::AddDevice(TwoUnits());
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  hl::CloseCaptureDevice();
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(hl::AttachState.pIKsControl, nullptr);
  EXPECT_EQ(hl::gVCBaseFilter, nullptr);
  EXPECT_EQ(hl::gVCTopologyInfo, nullptr);
  // Taken after the first close. The second close finds the pointers already null and must add no
  // release.
  const std::size_t releases = Count(sim::Op::Release);
  hl::CloseCaptureDevice();
  EXPECT_EQ(Count(sim::Op::Release), releases);
  EXPECT_EQ(Live(ObjectKind::Filter) + Live(ObjectKind::Control) + Live(ObjectKind::Topology), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
  // One initialisation of the library's, so one uninitialisation.
  EXPECT_EQ(Count(sim::Op::CoUninitialize), 1u);
  EXPECT_EQ(sim::ComOfThisThread().overUninits, 0);
}

TEST_F(OpeningPaths, CloseReleasesFilterControlTopologyInThatOrder) {
  sim::AddDevice(TwoUnits());
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  // Connecting already released the objects of its search, and those entries stand first in the
  // log. They are cut off below, so that just the releases made by the close are compared.
  const std::size_t before = Count(sim::Op::Release);
  hl::CloseCaptureDevice();
  std::vector<ObjectKind> released;
  for (const sim::Call& c : sim::CallsOf(sim::Op::Release)) released.push_back(c.kind);
  released.erase(released.begin(), released.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(released, (std::vector<ObjectKind>{ObjectKind::Filter, ObjectKind::Control, ObjectKind::Topology}));
}

TEST_F(OpeningPaths, CloseNeverUndoesTheHostsInitialisation) {
  sim::HostCoInitialize();
  // The library has initialised nothing at this point. An uninitialise here would take away the
  // host's own initialisation on this thread, whose depth must stay 1.
  hl::CloseCaptureDevice();
  EXPECT_EQ(Count(sim::Op::CoUninitialize), 0u);
  EXPECT_EQ(sim::ComOfThisThread().depth, 1);
}

TEST_F(OpeningPaths, EachConnectAndFilterAttachIsCountedForClose) {
  sim::AddDevice(TwoUnits());
  platform::Object* filter = sim::HeldFilter(0);
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  ASSERT_EQ(hl::AttachFilter(filter), 1);
  // Two opens need two uninitialisations in total; the extra third close must not add another.
  for (int i = 0; i < 3; ++i) hl::CloseCaptureDevice();
  EXPECT_EQ(Count(sim::Op::CoUninitialize), 2u);
  EXPECT_EQ(sim::ComOfThisThread().overUninits, 0);
}

TEST_F(OpeningPaths, ASecondOpenGivesBackTheFirstOnesReferences) {
  sim::AddDevice(TwoUnits());
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  // Without a close in between, the second connect has to release what the first one stored before
  // replacing it, or each of these counts would be 2.
  EXPECT_EQ(Live(ObjectKind::Filter), 1);
  EXPECT_EQ(Live(ObjectKind::Topology), 1);
  EXPECT_EQ(Live(ObjectKind::Control), 1);
  hl::CloseCaptureDevice();
  EXPECT_EQ(Live(ObjectKind::Filter) + Live(ObjectKind::Control) + Live(ObjectKind::Topology), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// A control reference borrowed from a listed device belongs to the list: these paths clear it
// from AttachState but never release it; the detach does, once.
TEST_F(OpeningPaths, ABorrowedControlIsNeverReleasedHere) {
  sim::AddDevice(sim::BridgeCamera());
  ASSERT_EQ(hl::GetQRXUVCDevCount(), 1);
  platform::Object* listed = hl::DevList.at(0).control;
  // Listing the devices has already made this one current, and AttachState holds the very pointer
  // stored in the list, without a reference of its own.
  ASSERT_EQ(hl::AttachState.pIKsControl, listed);
  hl::CloseCaptureDevice();
  hl::ReleaseAttachedControl();
  EXPECT_EQ(hl::AttachState.pIKsControl, nullptr);
  EXPECT_EQ(hl::AttachState.attached, 0);
  EXPECT_EQ(sim::LiveReferences(ObjectKind::Control, 0), 1);
  hl::DetachUVCDeviceALL();
  EXPECT_EQ(sim::LiveReferences(ObjectKind::Control, 0), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

TEST_F(OpeningPaths, TheOwnedControlIsReleasedEvenAfterAnAttachBorrowedAnother) {
  sim::AddDevice(sim::BridgeCamera());
  ASSERT_EQ(hl::GetQRXUVCDevCount(), 1);
  platform::Object* listed = hl::DevList.at(0).control;
  ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
  platform::Object* owned = hl::AttachState.pIKsControl;
  ASSERT_NE(owned, listed);
  // The attach by index puts the list's control in place of the one the connect obtained. The
  // close must therefore release the control it owns, not whatever AttachState points to:
  // otherwise the owned one would leak and the list would lose its reference.
  ASSERT_EQ(hl::AttachUVCDeviceByIndex(0), 1);
  hl::CloseCaptureDevice();
  EXPECT_EQ(reinterpret_cast<sim::Object*>(owned)->refs, 0);
  EXPECT_EQ(reinterpret_cast<sim::Object*>(listed)->refs, 1);
  hl::DetachUVCDeviceALL();
  EXPECT_EQ(Live(ObjectKind::Control), 0);
  EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
}

// A filter that answers every query with its one control object and one more reference, as COM
// objects commonly do: each reference obtained is given back once.
TEST_F(OpeningPaths, ASameControlAnsweredAgainIsReleasedPerReference) {
  struct Case {
    const char* name;
    void (*open)(platform::Object* filter);
    void (*close)();
  };
  const Case cases[] = {
      {"attach twice",
       [](platform::Object* filter) {
         ASSERT_EQ(hl::AttachFilter(filter), 1);
         ASSERT_EQ(hl::AttachFilter(filter), 1);
       },
       hl::ReleaseAttachedControl},
      {"connect, then attach its filter",
       [](platform::Object*) {
         ASSERT_EQ(hl::ConnectCaptureDevice(), 1);
         ASSERT_EQ(hl::AttachFilter(hl::gVCBaseFilter), 1);
       },
       hl::CloseCaptureDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Object* filter = OnlyDevice([](sim::Device& d) { d.oneControlObject = true; });
    c.open(filter);
    // The second query returns the same pointer with one more reference. Skipping the release
    // because the pointers are equal would leave 2 here.
    EXPECT_EQ(Live(ObjectKind::Control), 1);
    c.close();
    EXPECT_EQ(Live(ObjectKind::Control), 0);
    EXPECT_EQ(sim::TheWorld().releasesOfDeadObjects, 0);
  }
}

TEST_F(OpeningPaths, AttachFilterProbesWithOneRegisterRead) {
  sim::AddDevice(TwoUnits());
  platform::Object* filter = sim::HeldFilter(0);
  state::Learned(hl::XU_VARIANT_PRIMARY);
  EXPECT_EQ(hl::AttachFilter(filter), 1);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.nodeId, 2u);
  EXPECT_EQ(DeviceOf(hl::AttachState.pIKsControl), 0);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x0000)}));
  // The topology is needed just to find the node and is given back before the attach returns. The
  // filter is not stored either, so its reference remains the caller's to release.
  EXPECT_EQ(Live(ObjectKind::Topology), 0);
  EXPECT_EQ(Live(ObjectKind::Filter), 1);  // the caller's
  EXPECT_EQ(hl::gVCBaseFilter, nullptr);

  hl::ReleaseAttachedControl();
  EXPECT_EQ(Live(ObjectKind::Control), 0);
  EXPECT_EQ(hl::AttachState.attached, 0);
  // Releasing the control does not undo the COM initialisation counted for this attach; that is
  // left to CloseCaptureDevice.
  EXPECT_EQ(Count(sim::Op::CoUninitialize), 0u);
}

TEST_F(OpeningPaths, AttachFilterFailures) {
  struct Case {
    const char* name;
    void (*make)(sim::Device&);
    std::int32_t result;
  };
  const Case cases[] = {
      {"no topology", [](sim::Device&) { sim::Inject(NoInterface(sim::Op::QueryTopology)); }, 0},
      {"node count fails", [](sim::Device&) { sim::Inject(sim::Fail(sim::Op::NumNodes).FromThenOn()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Object* filter = OnlyDevice(c.make);
    EXPECT_EQ(hl::AttachFilter(filter), c.result);
    EXPECT_EQ(hl::AttachState.pIKsControl, nullptr);
    EXPECT_EQ(hl::AttachState.attached, 0);
    EXPECT_EQ(Live(ObjectKind::Control) + Live(ObjectKind::Topology), 0);
    EXPECT_TRUE(Requests().empty());
  }
}

TEST_F(OpeningPaths, AttachFilterWithoutControlLeavesTheStateAsItWas) {
  sim::AddDevice(TwoUnits());
  sim::Inject(NoInterface(sim::Op::QueryControl).OnDevice(0));
  sim::AddDevice(sim::BridgeCamera());
  platform::Object* filter = sim::HeldFilter(0);
  platform::Object* control = sim::HeldFilter(1);  // any reference stands for a current control here
  state::Current(control, 9, hl::XU_VARIANT_UNLEARNED);
  EXPECT_EQ(hl::AttachFilter(filter), platform::HR_NOINTERFACE);
  EXPECT_EQ(hl::AttachState.pIKsControl, control);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_EQ(hl::AttachState.nodeId, 9u);
}

TEST_F(OpeningPaths, AttachFilterWhoseReadFailsStaysCurrent) {
  sim::Device d = TwoUnits();
  d.answers = sim::Answers::Neither;
  sim::AddDevice(d);
  // The result 0 reports the failed register read, yet the device stays attached and its control
  // is held. A 0 from this call therefore does not mean there is nothing to release.
  EXPECT_EQ(hl::AttachFilter(sim::HeldFilter(0)), 0);
  EXPECT_EQ(hl::AttachState.attached, 1);
  EXPECT_NE(hl::AttachState.pIKsControl, nullptr);
}

TEST_F(OpeningPaths, ReleaseWithNoReferenceOnlyClearsAttached) {
  state::Attached();
  hl::ReleaseAttachedControl();
  EXPECT_EQ(hl::AttachState.attached, 0);
  // An empty log means that no release was attempted on the null control and no COM call was made.
  EXPECT_TRUE(sim::TheWorld().calls.empty());
}

}  // namespace
}  // namespace hltest
