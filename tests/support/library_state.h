// The one test-only entry to the library's process-wide state: the reset to load-time values, and
// named states a test puts the library into, so that a change to the state's layout touches only
// library_state.cpp.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hltest {

// Puts every room's process-wide state back to its load-time values.
void ResetLibrary();

namespace state {

// control current and attached, its extension unit at node, its property set as given
// (hl::XU_VARIANT_UNLEARNED: still to be learned).
void Current(platform::Object* control, std::uint32_t node, std::int32_t variant);
// Not attached: the transport sends nothing; the current control is kept.
void Detached();
// Attached again, whatever is current.
void Attached();
// No control reference current, as before any was obtained.
void WithoutControl();
void Learned(std::int32_t variant);
void AtNode(std::uint32_t node);
// The DevList position that the camera functions take as attached.
void AtPosition(std::uint32_t index);
// Whether the block write's one-time setup was made since the last attach.
void SensorPathReady(bool ready);

}  // namespace state
}  // namespace hltest
