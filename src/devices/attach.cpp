// AttachUVCDeviceByIndex and DetachUVCDeviceALL: make one listed camera current; release all.
#include "devices/devices.h"

#include "xu/attach_state.h"
#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {

int AttachUVCDeviceByIndex(std::uint32_t index) {
  AttachState.sensorPathReady = 0;
  ComInitialize();
  if (DevList.empty() || index >= DevList.size()) return 0;

  // Borrowed: the list keeps the reference.
  const DevRecord& record = DevList[index];
  AttachState.pIKsControl = record.control;
  AttachState.devicePath = record.devicePath.c_str();
  AttachState.attached = 1;
  AttachState.currentIndex = index;
  AttachState.xuVariant = record.xuVariant;
  AttachState.nodeId = record.nodeId;

  // A failed read leaves 0x00, and 0x02 is still written.
  CameraHold hold;
  RegWrite(REG_ATTACH_CONTROL, static_cast<std::uint8_t>(RegReadValue(REG_ATTACH_CONTROL) | 0x02));
  return 1;
}

void DetachUVCDeviceALL() {
  ReleaseListedControls();
  AttachState.attached = 0;
  ComUninitialize();
}

}  // namespace hl
