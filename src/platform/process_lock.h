// A process-wide lock that is constant-initialised and trivially destroyed, so that no code runs
// for it at load or at unload. MinGW's std::mutex needs a constructor and takes the posix
// thread model's winpthreads along (which keeps a TLS index after every unload), so Windows
// uses a slim reader/writer lock, declared here by hand so that no room above includes
// <windows.h>.
#pragma once

#include <type_traits>

#if !defined(_WIN32)
#include <mutex>
#endif

namespace platform {

#if defined(_WIN32)
struct SlimLock {
  void* state;
};
extern "C" __declspec(dllimport) void __stdcall AcquireSRWLockExclusive(SlimLock* lock);
extern "C" __declspec(dllimport) unsigned char __stdcall TryAcquireSRWLockExclusive(SlimLock* lock);
extern "C" __declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(SlimLock* lock);

struct ProcessLock {
  SlimLock slim{nullptr};  // SRWLOCK_INIT
  void lock() { AcquireSRWLockExclusive(&slim); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&slim) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&slim); }
};
#else
using ProcessLock = std::mutex;
#endif
static_assert(std::is_trivially_destructible_v<ProcessLock>);

}  // namespace platform
