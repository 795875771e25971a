// CameraHold: the attached camera's lock taken by the outermost hold and given back by it.
#include "xu/camera_hold.h"

#include "log/log.h"
#include "xu/attach_state.h"

namespace hl {

CameraHold::CameraHold() {
  if (CameraHoldState.depth++ > 0) return;
  if (AttachState.attached == 0 || AttachState.pIKsControl == nullptr) return;
  const char16_t* path = AttachState.devicePath != nullptr ? AttachState.devicePath : u"";
  const platform::Hresult status = platform::Active().lockCamera(AttachState.pIKsControl, path, kCameraLockWaitMs);
  if (!platform::Failed(status)) {
    CameraHoldState.locked = AttachState.pIKsControl;
    if (status == platform::HR_FALSE)
      LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "took the camera over from a program that ended");
  } else if (status == platform::HR_ERROR_SEM_TIMEOUT) {
    CameraHoldState.refused = true;
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "another program held the camera");
  } else {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "the camera could not be locked");
  }
}

CameraHold::~CameraHold() {
  if (--CameraHoldState.depth > 0) return;
  if (CameraHoldState.locked != nullptr) platform::Active().unlockCamera(CameraHoldState.locked);
  CameraHoldState = CameraHoldRecord{};
}

#if defined(HARROWLENSIO_TESTING)
void ResetCameraHoldForTesting() { CameraHoldState = CameraHoldRecord{}; }
#endif

}  // namespace hl
