// Native backend for Linux until the uvcvideo extension-unit backend lands: there is no
// capture-device enumerator yet, so an enumeration reports that and finds no camera.
#include <time.h>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {
namespace {

Hresult CoInitialize() { return HR_OK; }
void CoUninitialize() {}
Hresult NoObject(Object** out) {
  *out = nullptr;
  return HR_NOTIMPL;
}
Hresult NoObjectFrom(Object*, Object** out) { return NoObject(out); }
Hresult Reset(Object*) { return HR_NOTIMPL; }
Hresult ReadString(Object*, const char*, std::u16string*) { return HR_NOTIMPL; }
Hresult NumNodes(Object*, std::uint32_t*) { return HR_NOTIMPL; }
Hresult NodeType(Object*, std::uint32_t, Guid*) { return HR_NOTIMPL; }
Hresult KsProperty(Object*, std::uint8_t*, std::uint32_t, void*, std::uint32_t, std::uint32_t*) { return HR_NOTIMPL; }
void Release(Object*) {}

void Sleep(std::uint32_t milliseconds) {
  timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

const Table kTable = {CoInitialize, CoUninitialize, NoObject,   NoObjectFrom, Reset,       NoObjectFrom,
                      NoObjectFrom, ReadString,     NoObjectFrom, NoObjectFrom, NoObjectFrom, NumNodes,
                      NodeType,     KsProperty,     Release,    Utf16ToUtf8,  Sleep};

}  // namespace

const Table& NativeTable() { return kTable; }

}  // namespace platform
