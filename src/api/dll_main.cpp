// The DLL entry: nothing at attach; at FreeLibrary the unload path gives back what the library
// holds (the runtime is shared with the host and would keep the log's stream open). At the
// process's exit (reserved non-null) other threads were stopped wherever they were and the
// runtime closes the streams itself, so nothing is touched. Declared by hand
// (BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)) so that only the platform room includes
// <windows.h>.
#include "api/library_lock.h"

extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
  constexpr unsigned long DLL_PROCESS_DETACH = 0;
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) hl::ReleaseAtUnload();
  return 1;
}
