// The library's process-wide state for tests: one reset, and the named states.
#include "support/library_state.h"

#include "camera/camera.h"
#include "devices/devices.h"
#include "log/log.h"
#include "xu/attach_state.h"
#include "xu/camera_hold.h"

namespace hltest {

// Puts the library's process-wide state back to its starting values, and writes single fields of
// hl::AttachState so that a test can begin from a chosen attachment. A value set here holds until
// something writes the field again or the next reset, so a test resets first and sets afterwards.
void ResetLibrary() {
  hl::ResetAttachStateForTesting();
  hl::ResetCameraHoldForTesting();
  hl::ResetLogForTesting();
  hl::ResetCameraStateForTesting();
  hl::ResetDevicesForTesting();
}

namespace state {

// Leaves currentIndex and sensorPathReady as they were.
void Current(platform::Object* control, std::uint32_t node, std::int32_t variant) {
  hl::AttachState.pIKsControl = control;
  hl::AttachState.attached = 1;
  hl::AttachState.nodeId = node;
  hl::AttachState.xuVariant = variant;
}

void Detached() { hl::AttachState.attached = 0; }
void Attached() { hl::AttachState.attached = 1; }
void WithoutControl() { hl::AttachState.pIKsControl = nullptr; }
void Learned(std::int32_t variant) { hl::AttachState.xuVariant = variant; }
void AtNode(std::uint32_t node) { hl::AttachState.nodeId = node; }
void AtPosition(std::uint32_t index) { hl::AttachState.currentIndex = index; }
void SensorPathReady(bool ready) { hl::AttachState.sensorPathReady = ready ? 1 : 0; }

}  // namespace state
}  // namespace hltest
