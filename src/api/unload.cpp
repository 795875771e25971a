// The unload path. Windows runs it from the DLL entry's detach (dll_main.cpp); on Linux it is a
// destructor function, which runs at dlclose and at exit after the exit handlers, so a host's
// exit handler that calls an export still finds the library whole.
#include "api/library_lock.h"
#include "devices/devices.h"
#include "log/log.h"

namespace hl {

void ReleaseAtUnload() noexcept {
  if (!gLibraryLock.try_lock()) return;
  LogFileClose();
  FreeDevListAtUnload();
  FreeComCountsAtUnload();
  gLibraryLock.unlock();
}

#if !defined(_WIN32)
namespace {
__attribute__((destructor)) void AtUnload() { ReleaseAtUnload(); }
}  // namespace
#endif

}  // namespace hl
