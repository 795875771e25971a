// The one lock that serialises the host's threads: held for the whole of every export, so that
// calls from several threads run one after another, each seeing only finished state.
// Constant-initialised and never destroyed: no code runs for it at load, and a thread stopped by
// the process's exit while holding it blocks nothing, since the unload path only tries it.
// MinGW's std::mutex needs a constructor, so Windows uses a slim reader/writer lock, declared
// here by hand like the DLL entry.
#pragma once

#include <type_traits>

#if !defined(_WIN32)
#include <mutex>
#endif

namespace hl {

#if defined(_WIN32)
struct SlimLock {
  void* state;
};
extern "C" __declspec(dllimport) void __stdcall AcquireSRWLockExclusive(SlimLock* lock);
extern "C" __declspec(dllimport) unsigned char __stdcall TryAcquireSRWLockExclusive(SlimLock* lock);
extern "C" __declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(SlimLock* lock);

struct LibraryLock {
  SlimLock slim{nullptr};  // SRWLOCK_INIT
  void lock() { AcquireSRWLockExclusive(&slim); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&slim) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&slim); }
};
#else
using LibraryLock = std::mutex;
#endif
inline constinit LibraryLock gLibraryLock;
static_assert(std::is_trivially_destructible_v<LibraryLock>);

// Gives back what the library holds when it is unloaded: the log is closed, the list's names and
// storage freed (no control is released) and the COM counts' slot returned. Only when no thread
// is inside an export: at the process's exit one may still be, and then everything stays for it.
void ReleaseAtUnload() noexcept;

}  // namespace hl
