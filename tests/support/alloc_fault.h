// Running out of memory on demand: a test arms a countdown and the allocation through the
// global operator new that it reaches throws std::bad_alloc.
#pragma once

namespace hltest {

// The nth allocation from now on (from 1) fails; 0 disarms.
void FailAllocation(int nth);

}  // namespace hltest
