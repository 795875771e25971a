/* A plug-in host that loads the library, uses it and unloads it, over and over: each DLL given
 * is loaded, asked to attach (which counts a COM initialisation in its TLS slot), detached and
 * unloaded HL_RELOAD_CYCLES times (default 200). The next free TLS index must be the same
 * afterwards and the host's own TlsAlloc must still work. Leaves one figures line per DLL.
 *   wine_reload DLL...   exit status 0 when no DLL kept anything */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "harrowlensio.h"

typedef int(WINAPI* AttachFn)(unsigned int);
typedef void(WINAPI* DetachFn)(void);

static DWORD NextTlsIndex(void) {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

/* One use of the library; 0 when it would not load or lacks its functions. */
static int OneLoad(const char* path) {
  HMODULE library = LoadLibraryA(path);
  if (library == NULL) return 0;
  AttachFn attach = (AttachFn)(void (*)(void))GetProcAddress(library, "AttachUVCDeviceByIndex");
  DetachFn detach = (DetachFn)(void (*)(void))GetProcAddress(library, "DetachUVCDeviceALL");
  const int ok = attach != NULL && detach != NULL;
  if (ok) {
    attach(0);
    detach();
  }
  FreeLibrary(library);
  return ok;
}

int main(int argc, char** argv) {
  const char* setting = getenv("HL_RELOAD_CYCLES");
  const int cycles = setting != NULL && atoi(setting) > 0 ? atoi(setting) : 200;
  int failed = 0;
  /* A plug-in host has COM loaded already; without this every cycle would load and unload
   * ole32 and oleaut32 with the DLL, which costs ten times the DLL's own load. */
  LoadLibraryA("ole32.dll");
  LoadLibraryA("oleaut32.dll");
  CreateDirectoryA(HL_FIGURES_DIR, NULL);
  for (int d = 1; d < argc; ++d) {
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s%s", argv[d][0] == '/' ? "Z:" : "", argv[d]); /* Wine maps / to Z: */
    int unusable = OneLoad(path) ? 0 : 1; /* the first load settles the runtime's own caches */
    const DWORD before = NextTlsIndex();
    const DWORD start = GetTickCount();
    for (int i = 0; i < cycles && !unusable; ++i) unusable += OneLoad(path) ? 0 : 1;
    const DWORD elapsed = GetTickCount() - start;
    const DWORD after = NextTlsIndex();
    const int kept = (int)(after - before);
    const int findings = unusable + kept + (after == TLS_OUT_OF_INDEXES ? 1 : 0);
    printf("reload %s: %d cycles in %lu ms, next TLS index %lu before, %lu after\n", argv[d], cycles,
           (unsigned long)elapsed, (unsigned long)before, (unsigned long)after);
    const int simulated = strstr(argv[d], "/sim/") != NULL;
    char name[64];
    snprintf(name, sizeof name, HL_FIGURES_DIR "/reload-%s.txt", simulated ? "simulated" : "shipped");
    FILE* figures = fopen(name, "wb");
    if (figures != NULL) {
      fprintf(figures, "reload\t%s\t%d\t%d\t0\t%d\t0\n", simulated ? "simulated DLL" : "shipped DLL",
              cycles * 2, cycles, findings);
      fclose(figures);
    }
    failed += findings;
  }
  return failed == 0 ? 0 : 1;
}
