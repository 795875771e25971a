// The opening paths' references and the record of which control reference they own.
#include "devices/opening_state.h"

#include "xu/attach_state.h"

namespace hl {

platform::Object* gVCBaseFilter = nullptr;
platform::Object* gVCTopologyInfo = nullptr;

namespace {
platform::Object* gOwnedControl = nullptr;
}

void AdoptControl(platform::Object* control) {
  if (gOwnedControl != control) platform::Active().release(gOwnedControl);
  gOwnedControl = control;
  AttachState.pIKsControl = control;
}

void ReleaseOwnedControl() {
  platform::Active().release(gOwnedControl);
  gOwnedControl = nullptr;
  AttachState.pIKsControl = nullptr;
}

void ResetOpeningPathsForTesting() {
  gVCBaseFilter = nullptr;
  gVCTopologyInfo = nullptr;
  gOwnedControl = nullptr;
}

}  // namespace hl
