// The unload path, and on Linux the fork handlers. Windows runs the unload path from the DLL
// entry's detach (dll_main.cpp); on Linux it is a destructor function, which runs at dlclose
// and at exit after the exit handlers, so a host's exit handler that calls an export still finds
// the library whole.
#include "api/library_lock.h"
#include "devices/devices.h"
#include "log/log.h"
#include "platform/life_hooks.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace hl {

void ReleaseAtUnload() noexcept {
  if (!gLibraryLock.try_lock()) return;
  LogFileClose();
  FreeDevListAtUnload();
  FreeComCountsAtUnload();
  if (platform::gLifeHooks.atUnload != nullptr) platform::gLifeHooks.atUnload();
  gLibraryLock.unlock();
}

#if !defined(_WIN32)
namespace {

// A fork copies only the thread that forks: a lock another thread held at that moment would stay
// held in the child for ever. Taken before the fork, the library lock (and the backend's own
// locks after it, in that order, as inside an export) leaves the child a whole state between
// two calls, and is given back in both processes. A fork made from inside a call by the thread
// that makes it takes nothing: both processes go on with that call, which gives the lock back.
thread_local bool tForkedInsideACall = false;

void BeforeFork() noexcept {
  tForkedInsideACall = gLibraryLockHolder.load(std::memory_order_relaxed) == pthread_self();
  if (tForkedInsideACall) return;
  gLibraryLock.lock();
  if (platform::gLifeHooks.beforeFork != nullptr) platform::gLifeHooks.beforeFork();
}

void AfterFork() noexcept {
  if (tForkedInsideACall) return;
  if (platform::gLifeHooks.afterFork != nullptr) platform::gLifeHooks.afterFork();
  gLibraryLock.unlock();
}

// glibc forgets a shared object's fork handlers when it is unloaded.
__attribute__((constructor)) void AtLoad() { (void)pthread_atfork(BeforeFork, AfterFork, AfterFork); }
__attribute__((destructor)) void AtUnload() { ReleaseAtUnload(); }

}  // namespace
#endif

}  // namespace hl
