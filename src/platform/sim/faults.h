// How the simulated world meets the faults a test injected: which calls a fault matches and
// whose turn it is. sim.cpp asks under the world's lock, once per call that can fail.
#pragma once

#include <vector>

#include "platform/sim/sim.h"

namespace sim {

// The fault whose turn it is at call, or null. Every fault the call matches counts it; the first
// at its nth matching call (or later, with FromThenOn) applies.
const Fault* TurnOf(std::vector<Fault>& faults, const Call& call);

// The device whose reference the call was made on, -1 for none.
int DeviceOfCall(const Call& call);

}  // namespace sim
