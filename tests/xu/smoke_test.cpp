#include "support/requests.h"
#include "support/sim_fixture.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

namespace hltest {
namespace {
class Smoke : public SimTest {};
TEST_F(Smoke, RegisterReadThroughSim) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera());
  d.bridge.regs[0x8107] = 0x05;
  // Stand-in for the probe until discovery lands.
  d.bridge.regs[0] = 0;
  platform::Object* control = nullptr;
  platform::Object* filter = nullptr;
  // Drive the sim directly for an object of the device.
  const auto& t = sim::SimTable();
  platform::Object *de, *me, *mo;
  t.createSystemDeviceEnum(&de);
  t.createVideoInputEnum(de, &me);
  t.next(me, &mo);
  t.bindToObject(mo, &filter);
  t.queryControl(filter, &control);
  hl::AttachState.pIKsControl = control;
  hl::AttachState.attached = 1;
  hl::AttachState.nodeId = 2;
  std::uint8_t v = 0;
  EXPECT_EQ(hl::RegRead(0x8107, v), 1);
  EXPECT_EQ(v, 0x05);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x8107)}));
  EXPECT_EQ(Requests().size(), 3u);
}
}  // namespace
}  // namespace hltest
