// Running out of memory on demand: a test arms a countdown and the allocation through the
// global operator new that it reaches throws std::bad_alloc. Every allocation is counted, so a
// test or a benchmark can tell whether a call reached the heap.
#pragma once

#include <cstdint>

namespace hltest {

// The nth allocation from now on (from 1) fails; 0 disarms.
void FailAllocation(int nth);
// Whether the allocation armed by the last FailAllocation has failed.
bool AllocationFailed();
// While paused, the calling thread's allocations neither count down nor fail: a sweep pauses it
// for the simulated platform's own, since a platform call never throws.
void PauseAllocationFaults(bool paused);
// Allocations through the global operator new since the program started, by every thread,
// paused or failed ones included.
std::uint64_t AllocationCount();

}  // namespace hltest
