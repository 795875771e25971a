// The camera room's process-wide state.
#include "camera/camera.h"

namespace hl {

CameraStateRecord CameraState;

#if defined(HARROWLENSIO_TESTING)
void ResetCameraStateForTesting() { CameraState = CameraStateRecord{}; }
#endif

}  // namespace hl
