// What the older opening paths (the capture-device open and the filter attach) hold between
// calls: the open device's filter and topology, and the one control interface reference these
// paths obtained and still own. A reference that pIKsControl borrows from a listed device is
// never theirs: the device list releases it on detach.
#pragma once

#include "platform/platform.h"

namespace hl {

// The capture-device open's filter and its topology; null at load.
extern platform::Object* gVCBaseFilter;
extern platform::Object* gVCTopologyInfo;

// Makes control (a reference just obtained by these paths, or null) the current and owned one,
// giving back the reference owned before.
void AdoptControl(platform::Object* control);
// Gives back the owned reference, if any, and clears pIKsControl, whatever it held.
void ReleaseOwnedControl();

// Forgets the references without releasing them (tests only).
void ResetOpeningPathsForTesting();

}  // namespace hl
