// The DLL entry: nothing to do at any notification; all work happens inside exported calls.
// Declared by hand (BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)) so that only the platform
// room includes <windows.h>.
extern "C" int __stdcall DllMain(void*, unsigned long, void*) { return 1; }
