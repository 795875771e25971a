/* The thread mix under Wine against the shipped DLL: eight threads call every export at random
 * for a bounded time against simulated cameras that Wine's device enumerator lists and its COM
 * runtime binds to the simulated camera filter. Every result must be one the export documents,
 * every request must go to the node of the camera whose control carries it, and afterwards no
 * filter object may be left alive and the log's lines must be whole.
 * HL_MIX_MS sets the time (default 3000 ms). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "e2e_check.h"

#define THREADS 8

static Library hl;
static volatile LONG gStop;
static volatile LONG gCalls;
static volatile LONG gWrong;
static const char* const LOG_PATH = "wine_thread_mix.log";
/* The log is opened again only while it is smaller than this. */
#define LOG_BYTES (1 << 20)

static int LogHasRoom(void) {
  WIN32_FILE_ATTRIBUTE_DATA file;
  if (!GetFileAttributesExA(LOG_PATH, GetFileExInfoStandard, &file)) return 1;
  return file.nFileSizeHigh == 0 && file.nFileSizeLow < LOG_BYTES;
}

static void Check(int ok, const char* what) {
  if (ok) return;
  if (InterlockedIncrement(&gWrong) <= 10) fprintf(stderr, "inconsistent: %s\n", what);
}

static int KnownName(const char* name) {
  return strncmp(name, "Bridge Cam A", 12) == 0 || strncmp(name, "Bridge Cam B", 12) == 0;
}

static DWORD WINAPI Mix(void* seedPointer) {
  unsigned seed = (unsigned)(UINT_PTR)seedPointer;
  while (!gStop) {
    seed = seed * 1103515245u + 12345u;
    const unsigned pick = (seed >> 16) % 12, index = (seed >> 8) % 3;
    int r;
    InterlockedIncrement(&gCalls);
    switch (pick) {
      case 0: Check(hl.GetQRXUVCDevCount() == 2, "count"); break;
      case 1: {
        char buf[64 + 8];
        memset(buf, 0x5A, sizeof buf);
        r = hl.GetDevFriendlyNameByIndex(index, buf, 64);
        Check(buf[64] == 0x5A && buf[71] == 0x5A, "name guard");
        if (r != 0 && r < 64) Check(KnownName(buf) && (int)strlen(buf) - 1 == r, "name");
        break;
      }
      case 2: {
        char buf[8] = "PortID";
        r = hl.GetDevFriendlyNameByIndex(index, buf, sizeof buf);
        Check(r == 0 || r > (int)sizeof buf, "decorated size");
        break;
      }
      case 3:
        r = hl.AttachUVCDeviceByIndex(index);
        Check(index == 2 ? r == 0 : r == 0 || r == 1, "attach");
        break;
      case 4: hl.DetachUVCDeviceALL(); break;
      case 5:
        if (LogHasRoom()) hl.LOG_Init(LOG_PATH);
        break;
      case 6: hl.LOG_UNInit(); break;
      case 7: r = hl.GetSnapLevel(); Check(r == 0 || r == 1, "snap"); break;
      case 8: r = hl.SetGPIO9Level((int)(seed & 1)); Check(r == 0 || r == 1, "gpio9"); break;
      case 9: r = hl.SetOV5640AFMode(1 + (seed & 1)); Check(r == 0 || r == 1, "af mode"); break;
      case 10: Check(hl.SetOV5640AFTrg() == 1, "af trigger"); break;
      default: r = hl.GetGPIOStatus(); Check(r == 0 || r == 1 || r == 4 || r == 5, "gpio status"); break;
    }
  }
  return 0;
}

/* Each request goes to the extension-unit node of the camera whose control it was sent on. */
static long CheckRequestsSoFar(void) {
  const int count = FakeFilterRequestCount();
  FakeRequest q;
  for (int i = 0; i < count && FakeFilterRequestAt(i, &q); ++i) {
    const unsigned node = q.header[24] | q.header[25] << 8 | q.header[26] << 16 | (unsigned)q.header[27] << 24;
    if (strcmp(q.device, "Bridge Cam A") == 0) Check(node == 1, "request to camera A's node");
    else if (strcmp(q.device, "Bridge Cam B") == 0) Check(node == 3, "request to camera B's node");
    else Check(0, "request to a device without the bridge");
  }
  FakeFilterClearRequests();
  return count;
}

static int LinesWhole(const char* log) {
  while (*log != '\0') {
    const char* end = strstr(log, "\r\n");
    if (end == NULL || strncmp(log, "[0]> ", 5) != 0) return 0;
    for (const char* c = log; c < end; ++c)
      if (*c == '\r' || *c == '\n') return 0;
    log = end + 2;
  }
  return 1;
}

int main(void) {
  const char* ms = getenv("HL_MIX_MS");
  const DWORD duration = ms != NULL && atoi(ms) > 0 ? (DWORD)atoi(ms) : 3000;
  if (!FakeRegisterServer()) {
    fprintf(stderr, "cannot register the simulated filter\n");
    return 1;
  }
  FakeRemoveDevices();
  FakeAddDevice("dev00", "FriendlyName=USB Webcam;Interfaces=");
  FakeAddDevice("dev01", "FriendlyName=Bridge Cam A;Nodes=-x--");
  FakeAddDevice("dev02", "FriendlyName=Bridge Cam B;Nodes=---x-x;Answers=alternate;Control24=36");
  FakeFilterSetRegister("Bridge Cam A", 0x0000, 0x5A);
  DeleteFileA(LOG_PATH);
  if (!LoadHarrowlensio(&hl)) return 1;

  HANDLE threads[THREADS];
  for (int t = 0; t < THREADS; ++t) threads[t] = CreateThread(NULL, 0, Mix, (void*)(UINT_PTR)(1000 + t), 0, NULL);
  long requests = 0;
  for (DWORD waited = 0; waited < duration; waited += 100) {
    Sleep(100);
    requests += CheckRequestsSoFar();
  }
  InterlockedExchange(&gStop, 1);
  WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
  for (int t = 0; t < THREADS; ++t) CloseHandle(threads[t]);

  hl.DetachUVCDeviceALL();
  hl.LOG_UNInit();
  requests += CheckRequestsSoFar();
  Check(FakeFilterLiveObjects() == 0, "filter objects left alive after the detach");
  Check(LinesWhole(ReadWholeFile(LOG_PATH)), "log lines whole");
  FreeLibrary(hl.module);
  DeleteFileA(LOG_PATH);
  FakeRemoveDevices();

  printf("wine thread mix: %ld calls, %ld requests checked, %ld findings\n", (long)gCalls, requests, (long)gWrong);
  CreateDirectoryA(HL_FIGURES_DIR, NULL);
  FILE* figures = fopen(HL_FIGURES_DIR "/threads-wine.txt", "wb");
  if (figures != NULL) {
    fprintf(figures, "threads\t8 threads on the shipped DLL\t%ld\t0\t0\t%ld\t0\n", (long)gCalls, (long)gWrong);
    fclose(figures);
  }
  return gWrong == 0 ? 0 : 1;
}
