// The eleven exported functions: the C ABI and calling convention, the one lock that serialises
// the host's threads (library_lock.h), and the guard that keeps every exception and every
// cancellation inside the library.
#include "harrowlensio.h"

#include <cstdint>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "api/library_lock.h"
#include "camera/camera.h"
#include "devices/devices.h"
#include "log/log.h"

namespace {

// A host thread cancelled inside an export would unwind through the exports' noexcept and end
// the process; cancellation is held off for the call and takes effect back in the host.
struct CancellationHeldOff {
#if defined(_WIN32)
  CancellationHeldOff() {}
#else
  int previous = 0;
  CancellationHeldOff() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous); }
  ~CancellationHeldOff() { pthread_setcancelstate(previous, nullptr); }
#endif
};

using hl::gLibraryLock;
using hl::LibraryLock;

template <typename Result, typename Body>
Result Guarded(Result fallback, Body body) noexcept {
  CancellationHeldOff heldOff;
  try {
    std::lock_guard<LibraryLock> hold(gLibraryLock);
    return body();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
void Guarded(Body body) noexcept {
  CancellationHeldOff heldOff;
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
