// FindExtensionNode on topologies of its own: which node it takes, what it stores when none
// matches, and what it returns.
#include <gtest/gtest.h>

#include "support/devices_fixture.h"
#include "devices/devices.h"
#include "support/attach_sim.h"

namespace hltest {
namespace {

struct NodeCase {
  const char* name;
  std::vector<int> units;        // node numbers that are extension units
  std::uint32_t nodeCount;
  std::vector<std::uint32_t> failingTypes;
  std::uint32_t expected;
  bool logged;  // "GUID   fails"
};
// The case's name in place of its bytes, wherever GoogleTest shows the parameter.
void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class FindNode : public DevicesTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(FindNode, TakesTheFirstReadableUnitElseTheCount) {
  sim::Device d = sim::BridgeCamera(u"Cam", sim::Answers::Primary, 0, GetParam().nodeCount);
  platform::Guid other = {0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
  d.nodes.assign(GetParam().nodeCount, other);
  for (int u : GetParam().units) d.nodes[static_cast<std::size_t>(u)] = platform::KSNODETYPE_DEV_SPECIFIC;
  sim::AddDevice(d);
  for (std::uint32_t n : GetParam().failingTypes)
    sim::Inject(sim::Fail(sim::Op::NodeType).OnNode(n).Answering(platform::HR_ERROR_NOT_FOUND).FromThenOn());

  const platform::Table& t = sim::SimTable();
  platform::Object* filter = FilterOf(0);
  platform::Object* topology = nullptr;
  t.queryTopology(filter, &topology);

  std::uint32_t node = 0xDEADBEEF;
  EXPECT_EQ(hl::FindExtensionNode(topology, hl::KSNODETYPE_DEV_SPECIFIC, &node), platform::HR_OK);
  EXPECT_EQ(node, GetParam().expected);
  std::vector<LogLine> log;
  if (GetParam().logged) log.push_back({"find_node.cpp", "GUID   fails"});
  EXPECT_EQ(LogLines(), log);
  // It stops at the match.
  std::uint32_t last = GetParam().logged ? GetParam().nodeCount : GetParam().expected + 1;
  EXPECT_EQ(sim::CallsOf(sim::Op::NodeType).size(), last);
  for (platform::Object* o : {filter, topology}) t.release(o);
}

const NodeCase kNodeCases[] = {
    {"FirstOfTwoUnits", {2, 5}, 7, {}, 2, false},
    {"UnitAtNodeZero", {0}, 3, {}, 0, false},
    {"UnreadableUnitIsPassedOver", {1, 3}, 4, {1}, 3, false},
    {"NoUnit", {}, 4, {}, 4, true},
    {"NoNodes", {}, 0, {}, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Devices, FindNode, ::testing::ValuesIn(kNodeCases), CaseName());

}  // namespace
}  // namespace hltest
