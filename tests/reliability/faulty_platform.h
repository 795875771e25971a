// A forwarding platform table over the simulated one, for the sweeps: it counts the calls made
// since it was armed and gives the chosen one a fault, including faults the simulated camera has
// no words for (a reply longer than asked, a device gone from one call on). Allocations inside
// the platform neither count nor fail, since a platform call never throws.
#pragma once

#include <vector>

#include "platform/sim/sim.h"

namespace rel {

enum class FaultKind {
  None,
  Status,      // a failure status, nothing handed out
  SFalse,      // S_FALSE where S_OK is expected (what the call hands out is kept, where it may be)
  Short,       // a reply shorter than asked: a request's bytes, a string's length
  Long,        // a reply longer than asked
  LengthZero,  // a length query or a node count reporting 0
  LengthHuge,  // a length query or a node count reporting a huge count
  Gone,        // the call's device unplugged from this call on
  Timeout,     // a camera lock that another program kept for the whole wait
};
const char* FaultName(FaultKind kind);

// Makes the forwarding table the active one (after sim::Install).
void InstallFaultyPlatform();
// Counts calls from now on; the nth one (from 1) gets kind. Arm(0, None) only counts.
void Arm(int nth, FaultKind kind);
struct CountedCall {
  sim::Op op;
  bool lengthQuery = false;  // a KsProperty without a buffer
};
// Calls made since Arm, in order, and the faults each one can be given.
const std::vector<CountedCall>& CountedCalls();
std::vector<FaultKind> KindsFor(const CountedCall& call);
// Whether the armed fault was given (the call sequence may end before the nth call).
bool FaultGiven();

}  // namespace rel
