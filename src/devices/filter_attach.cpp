// AttachFilter and ReleaseAttachedControl.
#include "devices/filter_attach.h"

#include "devices/com_init.h"
#include "devices/find_node.h"
#include "devices/devices.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

namespace hl {

std::int32_t AttachFilter(platform::Object* filter) {
  const platform::Table& p = platform::Active();
  ComInitialize();
  platform::Object* control = nullptr;
  platform::Hresult status = p.queryControl(filter, &control);
  if (platform::Failed(status)) return status;
  KeepOpenedControl(control);
  AttachState.attached = 1;

  platform::Object* topology = nullptr;
  if (platform::Failed(p.queryTopology(filter, &topology))) {
    ReleaseOpenedControl();
    AttachState.attached = 0;
    return 0;
  }
  // A topology without a matching node is no failure: nodeId becomes the node count and the probe
  // still runs.
  if (platform::Failed(FindExtensionNode(topology, KSNODETYPE_DEV_SPECIFIC, &AttachState.nodeId))) {
    ReleaseOpenedControl();
    p.release(topology);
    AttachState.attached = 0;
    return 0;
  }
  p.release(topology);
  // Only whether the read succeeds matters; a failed read leaves the device current.
  std::uint8_t value = 0x00;
  return RegRead(REG_PROBE, value);
}

void ReleaseAttachedControl() {
  ReleaseOpenedControl();
  AttachState.attached = 0;
}

}  // namespace hl
