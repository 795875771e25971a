// One reset for the whole library's process-wide state.
#include "camera/camera_state.h"
#include "devices/dev_list.h"
#include "devices/opening_state.h"
#include "log/log.h"
#include "support/sim_fixture.h"
#include "xu/attach_state.h"

namespace hltest {

void ResetLibrary() {
  hl::ResetAttachStateForTesting();
  hl::ResetLogForTesting();
  hl::ResetCameraStateForTesting();
  hl::ResetDevicesForTesting();
  hl::ResetOpeningPathsForTesting();
}

}  // namespace hltest
