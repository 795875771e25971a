// The camera room's process-wide state.
#include "camera/camera_state.h"

namespace hl {

CameraStateRecord CameraState;

void ResetCameraStateForTesting() { CameraState = CameraStateRecord{}; }

}  // namespace hl
