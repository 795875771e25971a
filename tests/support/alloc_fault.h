// Running out of memory on demand: a test arms a countdown and the allocation through the
// global operator new that it reaches throws std::bad_alloc. Every allocation is counted, so a
// test or a benchmark can tell whether a call reached the heap.
#pragma once

#include <cstdint>

namespace hltest {

// The nth allocation from now on (from 1) fails, and the count - 1 after it; 0 disarms.
void FailAllocation(int nth, int count = 1);
// Whether the allocation armed by the last FailAllocation has failed.
bool AllocationFailed();
// While paused, the calling thread's allocations neither count down nor fail: a fake driver
// pauses it for its own work, a sweep for its bookkeeping.
void PauseAllocationFaults(bool paused);
// While set (null: never), an allocation made where spared() is true is neither counted nor
// failed: a test of the library's own allocations spares the simulated world's (sim::InsideWorld),
// as a platform call never throws.
void SpareAllocationsWhere(bool (*spared)());
// Allocations through the global operator new since the program started, by every thread,
// paused or failed ones included, spared ones left out.
std::uint64_t AllocationCount();

}  // namespace hltest
