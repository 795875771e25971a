// One reset for the whole library's process-wide state.
#include "camera/camera.h"
#include "devices/devices.h"
#include "log/log.h"
#include "support/sim_fixture.h"
#include "xu/attach_state.h"

namespace hltest {

void ResetLibrary() {
  hl::ResetAttachStateForTesting();
  hl::ResetLogForTesting();
  hl::ResetCameraStateForTesting();
  hl::ResetDevicesForTesting();
}

}  // namespace hltest
