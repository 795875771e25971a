// The eleven exported functions: the C ABI and calling convention, the one lock that serialises
// the host's threads, and the guard that keeps every exception inside the library.
#include "harrowlensio.h"

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "camera/autofocus.h"
#include "camera/latch_gpio.h"
#include "devices/attach.h"
#include "devices/enumerate.h"
#include "devices/friendly_name.h"
#include "log/log.h"

namespace {

// Held for the whole of every export, so that calls from several host threads run one after
// another, each seeing only finished state. Constant-initialised and never destroyed: no code
// runs for it at load or at unload (where Windows holds the loader lock), and the unload path
// never takes it, so a thread stopped by the process's exit while holding it blocks nothing.
// MinGW's std::mutex needs a constructor, so Windows uses a slim reader/writer lock, declared
// here by hand like the DLL entry.
#if defined(_WIN32)
struct SlimLock {
  void* state;
};
extern "C" __declspec(dllimport) void __stdcall AcquireSRWLockExclusive(SlimLock* lock);
extern "C" __declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(SlimLock* lock);

struct LibraryLock {
  SlimLock slim{nullptr};  // SRWLOCK_INIT
  void lock() { AcquireSRWLockExclusive(&slim); }
  void unlock() { ReleaseSRWLockExclusive(&slim); }
};
#else
using LibraryLock = std::mutex;
#endif
constinit LibraryLock gLibraryLock;
static_assert(std::is_trivially_destructible_v<LibraryLock>);

template <typename Result, typename Body>
Result Guarded(Result fallback, Body body) noexcept {
  try {
    std::lock_guard<LibraryLock> hold(gLibraryLock);
    return body();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
void Guarded(Body body) noexcept {
  try {
    std::lock_guard<LibraryLock> hold(gLibraryLock);
    body();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

HL_EXPORT int HL_API GetQRXUVCDevCount(void) {
  return Guarded(0, [] { return hl::GetQRXUVCDevCount(); });
}

HL_EXPORT int HL_API GetDevFriendlyNameByIndex(unsigned int index, char* buf, unsigned int bufLen) {
  return Guarded(0, [&] { return hl::GetDevFriendlyNameByIndex(index, buf, bufLen); });
}

HL_EXPORT int HL_API AttachUVCDeviceByIndex(unsigned int index) {
  return Guarded(0, [&] { return hl::AttachUVCDeviceByIndex(index); });
}

HL_EXPORT void HL_API DetachUVCDeviceALL(void) {
  Guarded([] { hl::DetachUVCDeviceALL(); });
}

HL_EXPORT void HL_API LOG_Init(const char* path) {
  Guarded([&] { hl::LOG_Init(path); });
}

HL_EXPORT void HL_API LOG_UNInit(void) {
  Guarded([] { hl::LOG_UNInit(); });
}

HL_EXPORT int HL_API GetSnapLevel(void) {
  return Guarded(0, [] { return hl::GetSnapLevel(); });
}

HL_EXPORT int HL_API SetGPIO9Level(int level) {
  return Guarded(0, [&] { return hl::SetGPIO9Level(level); });
}

HL_EXPORT int HL_API SetOV5640AFMode(unsigned int mode) {
  // The mode travels in a 32-bit slot; only its low 8 bits count.
  return Guarded(0, [&] { return hl::SetOV5640AFMode(static_cast<std::uint8_t>(mode & 0xFFu)); });
}

HL_EXPORT int HL_API SetOV5640AFTrg(void) {
  return Guarded(1, [] { return hl::SetOV5640AFTrg(); });
}

HL_EXPORT int HL_API GetGPIOStatus(void) {
  return Guarded(0, [] { return hl::GetGPIOStatus(); });
}

}  // extern "C"
