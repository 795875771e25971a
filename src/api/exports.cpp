// The eleven exported functions: the C ABI and calling convention, and the guard that keeps
// every exception inside the library.
#include "harrowlensio.h"

#include <cstdint>

#include "camera/camera.h"
#include "devices/devices.h"
#include "log/log.h"

namespace {

template <typename Result, typename Body>
Result Guarded(Result fallback, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

template <typename Body>
void Guarded(Body body) noexcept {
  try {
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
