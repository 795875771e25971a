// Topologies: node counts and node types of every kind, node types that cannot be read, a node
// count that fails, and the property set the unit answers, for up to three devices enumerated,
// attached and driven.
#include "harrowlensio.h"
#include "reliability/fuzz/fuzz_input.h"

namespace {

const platform::Guid kOtherNode = {0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// A device at position, its failures told by faults.
void AddFuzzedDevice(fuzz::Input& in, int position) {
  sim::Device d = sim::BridgeCamera(u"Camera", static_cast<sim::Answers>(in.Byte() % 3), 0, 0);
  d.nodes.clear();
  const unsigned count = in.Byte() % 40;
  for (unsigned n = 0; n < count; ++n) {
    const std::uint8_t b = in.Byte();
    d.nodes.push_back(b % 3 == 0 ? platform::KSNODETYPE_DEV_SPECIFIC : kOtherNode);
    if (b & 0x80) {
      sim::Inject(sim::Fail(sim::Op::NodeType).OnDevice(position).OnNode(n).Answering(platform::HR_ERROR_NOT_FOUND)
                      .FromThenOn());
    }
  }
  if (in.Byte() % 8 == 0) sim::Inject(sim::Fail(sim::Op::NumNodes).OnDevice(position).FromThenOn());
  if (in.Byte() % 8 == 0) {
    sim::Inject(sim::Fail(sim::Op::QueryTopology).OnDevice(position).Answering(platform::HR_NOINTERFACE).FromThenOn());
  }
  sim::AddDevice(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::FreshWorld();
  for (int devices = 1 + in.Byte() % 3, position = 0; position < devices; ++position) AddFuzzedDevice(in, position);
  fuzz::ExportCounts::Count("GetQRXUVCDevCount");
  const int listed = GetQRXUVCDevCount();
  fuzz::Require(listed >= 0 && listed <= static_cast<int>(sim::TheWorld().devices.size()));
  for (int i = 0; i <= listed; ++i) {
    fuzz::ExportCounts::Count("AttachUVCDeviceByIndex");
    fuzz::ExportCounts::Count("GetGPIOStatus");
    const int attached = AttachUVCDeviceByIndex(static_cast<unsigned>(i));
    fuzz::Require(attached == (i < listed ? 1 : 0));
    const int status = GetGPIOStatus();
    fuzz::Require(status == 0 || status == 1 || status == 4 || status == 5);
  }
  DetachUVCDeviceALL();
  fuzz::RequireClean();
  fuzz::EndWorld();
  return 0;
}
