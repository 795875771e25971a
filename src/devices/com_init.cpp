// The library's COM initialisations per thread: a per-thread count of those that succeeded, so
// that an uninitialisation never undoes the host's own initialisation of a thread.
//
// On Windows the count lives in a Win32 TLS slot rather than a thread_local: MinGW emulates
// thread_local with a TLS index that an unload never gives back, so a host that loads and
// unloads the library per use would run out of indexes. The slot is taken at the first count
// (under the export lock) and freed by the unload path; the API is declared by hand, as the
// library lock's is, so that only the platform room includes <windows.h>.
#include "devices/devices.h"

#include <cstdint>

#include "platform/platform.h"

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall TlsAlloc(void);
extern "C" __declspec(dllimport) int __stdcall TlsFree(unsigned long index);
extern "C" __declspec(dllimport) void* __stdcall TlsGetValue(unsigned long index);
extern "C" __declspec(dllimport) int __stdcall TlsSetValue(unsigned long index, void* value);
#endif

namespace hl {
namespace {

#if defined(_WIN32)
constexpr unsigned long TLS_OUT_OF_INDEXES = 0xFFFFFFFFul;  // the platform's, declared by hand as the API above
unsigned long gComSlot = TLS_OUT_OF_INDEXES;

// A fresh slot reads 0 on every thread, so counts start at 0 after each load.
int LibraryComInits() { return gComSlot == TLS_OUT_OF_INDEXES ? 0 : static_cast<int>(reinterpret_cast<std::uintptr_t>(TlsGetValue(gComSlot))); }

void SetLibraryComInits(int count) {
  if (gComSlot == TLS_OUT_OF_INDEXES) gComSlot = TlsAlloc();
  // Without a slot the count stays 0: the library then never uninitialises, which is the safe side.
  if (gComSlot != TLS_OUT_OF_INDEXES) TlsSetValue(gComSlot, reinterpret_cast<void*>(static_cast<std::uintptr_t>(count)));
}
#else
thread_local int tLibraryComInits = 0;

int LibraryComInits() { return tLibraryComInits; }
void SetLibraryComInits(int count) { tLibraryComInits = count; }
#endif

}  // namespace

void ComInitialize() {
  if (!platform::Failed(platform::Active().coInitialize())) SetLibraryComInits(LibraryComInits() + 1);
}

void ComUninitialize() {
  const int count = LibraryComInits();
  if (count == 0) return;
  SetLibraryComInits(count - 1);
  platform::Active().coUninitialize();
}

void FreeComCountsAtUnload() {
#if defined(_WIN32)
  if (gComSlot != TLS_OUT_OF_INDEXES) TlsFree(gComSlot);
  gComSlot = TLS_OUT_OF_INDEXES;
#endif
}

#if defined(HARROWLENSIO_TESTING)
void ResetComCountForTesting() {
  if (LibraryComInits() != 0) SetLibraryComInits(0);
}
#endif

}  // namespace hl
