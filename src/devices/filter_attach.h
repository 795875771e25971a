// The filter attach: a filter that the caller holds is made current and probed with one
// register read; and the release of the control interface these paths made current.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

// The negative status when the filter gives no control interface (AttachState untouched); 0
// when its topology or the node search fails (the control given back, pIKsControl null,
// attached 0); otherwise the result of the read of REG_PROBE, 1 or 0.
std::int32_t AttachFilter(platform::Object* filter);
// Gives back the control interface these paths own, clears pIKsControl and attached. No COM
// call.
void ReleaseAttachedControl();

}  // namespace hl
