// The DLL entry: nothing to do at any notification; all work happens inside exported calls.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
