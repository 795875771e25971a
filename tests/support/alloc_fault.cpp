// The test program's global allocation functions, over malloc and free, with the countdown of
// FailAllocation. Every plain and array form is replaced so that allocation and release always
// match, also under the address sanitizer.
#include "support/alloc_fault.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
int gCountdown = 0;  // allocations until the next that fails
int gFailures = 0;   // how many in a row fail from there
bool gFailed = false;
thread_local bool tPaused = false;
std::atomic<bool (*)()> gSpared{nullptr};
std::atomic<std::uint64_t> gAllocations{0};

bool Spared() {
  bool (*spared)() = gSpared.load(std::memory_order_relaxed);
  return spared != nullptr && spared();
}

void* Allocate(std::size_t size) {
  const bool spared = Spared();
  if (!spared) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (gCountdown > 0 && !spared && !tPaused && --gCountdown == 0) {
    gFailed = true;
    if (--gFailures > 0) gCountdown = 1;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
}  // namespace

void hltest::FailAllocation(int nth, int count) {
  gCountdown = nth;
  gFailures = count;
  gFailed = false;
}
bool hltest::AllocationFailed() { return gFailed; }
void hltest::PauseAllocationFaults(bool paused) { tPaused = paused; }
void hltest::SpareAllocationsWhere(bool (*spared)()) { gSpared.store(spared, std::memory_order_relaxed); }
std::uint64_t hltest::AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
