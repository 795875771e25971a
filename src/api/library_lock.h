// The one lock that serialises the host's threads: held for the whole of every export, so that
// calls from several threads run one after another, each seeing only finished state.
// Constant-initialised and never destroyed; a thread stopped by the process's exit while holding
// it blocks nothing, since the unload path only tries it.
#pragma once

#include "platform/process_lock.h"

#if !defined(_WIN32)
#include <pthread.h>

#include <atomic>
#endif

namespace hl {

using LibraryLock = platform::ProcessLock;
inline constinit LibraryLock gLibraryLock;

#if !defined(_WIN32)
// The thread that holds gLibraryLock inside an export, 0 for none: a fork that this thread
// makes from within the call (a host's hook on a system call the library makes, a signal
// handler) must not wait for the lock it holds itself.
inline constinit std::atomic<pthread_t> gLibraryLockHolder{0};

struct HeldByThisThread {
  HeldByThisThread() { gLibraryLockHolder.store(pthread_self(), std::memory_order_relaxed); }
  ~HeldByThisThread() { gLibraryLockHolder.store(0, std::memory_order_relaxed); }
};
#else
struct HeldByThisThread {};
#endif

// Gives back what the library holds when it is unloaded: the log is closed, the list's names and
// storage freed (no control is released) and the COM counts' slot returned. Only when no thread
// is inside an export: at the process's exit one may still be, and then everything stays for it.
void ReleaseAtUnload() noexcept;

}  // namespace hl
