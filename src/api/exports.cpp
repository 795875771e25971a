// The eleven exported functions: the C ABI and calling convention, the one lock that serialises
// the host's threads (library_lock.h), the guard that keeps every exception inside the library,
// and the cancellation that waits for the end of the call.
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

using hl::gLibraryLock;
using hl::LibraryLock;

// Cancellation is held off for the whole call: glibc's cancellation unwinds the stack, and an
// unwind through the guard's noexcept ends the process, one through the held lock leaves it
// held. A cancel that arrives meanwhile is acted on once the call has finished and the
// library's state is whole, when the caller had cancellation enabled: each export is a
// cancellation point at its end, never in its middle. An asynchronous type cannot act while the
// state is disabled, and is deferred until the cancellation point has passed: glibc 2.36 acting
// on it inside pthread_setcancelstate leaves the thread's result null, not PTHREAD_CANCELED.
struct Cancellation {
#if !defined(_WIN32)
  int state = PTHREAD_CANCEL_DISABLE;
  int type = PTHREAD_CANCEL_DEFERRED;
#endif
};

Cancellation HoldCancellationOff() {
  Cancellation previous;
#if !defined(_WIN32)
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous.state);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous.type);
#endif
  return previous;
}

// May not return: the thread is cancelled here, with nothing of the library on its stack. The
// frames a cancel unwinds (this one and Export's) keep no AddressSanitizer redzones, which only
// a return clears: the sanitizer does not see the unwind and would find them still poisoned.
[[gnu::no_sanitize_address]] void ActOnCancellation([[maybe_unused]] Cancellation previous) {
#if !defined(_WIN32)
  pthread_setcancelstate(previous.state, nullptr);
  if (previous.state == PTHREAD_CANCEL_ENABLE) pthread_testcancel();
  if (previous.type != PTHREAD_CANCEL_DEFERRED) pthread_setcanceltype(previous.type, nullptr);
#endif
}

// Never inlined: its exception table stays in its own frame. An asynchronous cancel may act in
// the export's frame before and after the call, and the C++ runtime ends the process when an
// unwind starts at an instruction of a frame that has such a table but no entry for it.
template <auto Function, typename Result, typename... Args>
[[gnu::noinline]] Result Guarded(Result fallback, Args... args) noexcept {
  try {
    std::lock_guard<LibraryLock> hold(gLibraryLock);
    [[maybe_unused]] const hl::HeldByThisThread heldBy;
    return Function(args...);
  } catch (...) {
    return fallback;
  }
}

template <auto Function, typename Result, typename... Args>
[[gnu::no_sanitize_address]] Result Export(Result fallback, Args... args) {
  const Cancellation previous = HoldCancellationOff();
  const Result result = Guarded<Function>(fallback, args...);
  ActOnCancellation(previous);
  return result;
}

// The functions without a result, through Export.
template <auto Function, typename... Args>
int Done(Args... args) {
  Function(args...);
  return 0;
}

}  // namespace

extern "C" {

HL_EXPORT int HL_API GetQRXUVCDevCount(void) { return Export<hl::GetQRXUVCDevCount>(0); }

HL_EXPORT int HL_API GetDevFriendlyNameByIndex(unsigned int index, char* buf, unsigned int bufLen) {
  return Export<hl::GetDevFriendlyNameByIndex>(0, index, buf, bufLen);
}

HL_EXPORT int HL_API AttachUVCDeviceByIndex(unsigned int index) { return Export<hl::AttachUVCDeviceByIndex>(0, index); }

HL_EXPORT void HL_API DetachUVCDeviceALL(void) { Export<Done<hl::DetachUVCDeviceALL>>(0); }

HL_EXPORT void HL_API LOG_Init(const char* path) { Export<Done<hl::LOG_Init, const char*>>(0, path); }

HL_EXPORT void HL_API LOG_UNInit(void) { Export<Done<hl::LOG_UNInit>>(0); }

HL_EXPORT int HL_API GetSnapLevel(void) { return Export<hl::GetSnapLevel>(0); }

HL_EXPORT int HL_API SetGPIO9Level(int level) { return Export<hl::SetGPIO9Level>(0, level); }

HL_EXPORT int HL_API SetOV5640AFMode(unsigned int mode) {
  // The mode travels in a 32-bit slot; only its low 8 bits count.
  return Export<hl::SetOV5640AFMode>(0, static_cast<std::uint8_t>(mode & 0xFFu));
}

HL_EXPORT int HL_API SetOV5640AFTrg(void) { return Export<hl::SetOV5640AFTrg>(1); }

HL_EXPORT int HL_API GetGPIOStatus(void) { return Export<hl::GetGPIOStatus>(0); }

}  // extern "C"
