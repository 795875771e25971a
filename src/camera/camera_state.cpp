// The camera room's process-wide state.
#include "camera/camera.h"

namespace hl {

CameraStateRecord CameraState;

void ResetCameraStateForTesting() { CameraState = CameraStateRecord{}; }

}  // namespace hl
