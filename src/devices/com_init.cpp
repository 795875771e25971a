// The library's COM initialisations per thread: a thread_local count of those that succeeded,
// so that an uninitialisation never undoes the host's own initialisation of a thread.
#include "devices/devices.h"

#include "platform/platform.h"

namespace hl {
namespace {
thread_local int tLibraryComInits = 0;
}

void ComInitialize() {
  if (!platform::Failed(platform::Active().coInitialize())) ++tLibraryComInits;
}

void ComUninitialize() {
  if (tLibraryComInits == 0) return;
  --tLibraryComInits;
  platform::Active().coUninitialize();
}

#if defined(HARROWLENSIO_TESTING)
void ResetComCountForTesting() { tLibraryComInits = 0; }
#endif

}  // namespace hl
