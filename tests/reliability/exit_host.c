/* A host at the edges of its life, as one program with three ways to run, each repeated in child
 * processes so that a run that meets freed memory (the sanitizers), dies or hangs is seen:
 *   exit_host inside   threads call exports in a loop while main returns; the library linked in
 *   exit_host atexit   an exit handler registered before the simulated library is loaded calls
 *                      it after main returned; it must still list the default scenario's cameras
 *   exit_host held     main returns while a thread is held inside an export of the simulated
 *                      library (its camera never answers): the exit does not wait for it
 * Exit status 0 when every run ended cleanly. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "harrowlensio.h"

/* ThreadSanitizer lets the other threads run on for a second at every exit: fewer runs there. */
#if defined(__SANITIZE_THREAD__)
enum { RUNS = 5, THREADS = 4 };
#else
enum { RUNS = 20, THREADS = 4 };
#endif

static char gLogPath[256];

static void* CallForever(void* arg) {
  unsigned n = (unsigned)(size_t)arg;
  for (;;) {
    char name[64];
    switch (n++ % 6) {
      case 0: GetQRXUVCDevCount(); break;
      case 1: GetDevFriendlyNameByIndex(n % 3, name, sizeof name); break;
      case 2: AttachUVCDeviceByIndex(n % 3); break;
      case 3: GetSnapLevel(); break;
      case 4: LOG_Init(gLogPath); break;
      default: DetachUVCDeviceALL(); break;
    }
  }
  return NULL;
}

/* The simulated platform with its cameras, for the linked-in library (exit_host_world.cpp). */
void InstallWorld(void);

static void Inside(void) {
  InstallWorld();
  for (int t = 0; t < THREADS; ++t) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, CallForever, (void*)(size_t)(t * 7)) != 0) _exit(2);
  }
  const struct timespec settle = {0, 20 * 1000 * 1000};
  nanosleep(&settle, NULL);
  /* Returning from main: exit runs while every thread is still inside or between exports. */
}

typedef int (*CountFn)(void);
static CountFn gCount;

static void AtExit(void) {
  const int listed = gCount != NULL ? gCount() : -1;
  _exit(listed == 2 ? 0 : 3);
}

static void AtExitCaller(void) {
  if (atexit(AtExit) != 0) _exit(2);
  void* library = dlopen(HARROWLENSIO_SIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) _exit(2);
  void* symbol = dlsym(library, "GetQRXUVCDevCount");
  memcpy(&gCount, &symbol, sizeof gCount);
  if (gCount == NULL || gCount() != 2) _exit(2);
}

typedef void (*WatchFn)(void (*)(const char*));
static atomic_int gHeld = 0;

/* The held thread keeps the library's lock, so the exit frees nothing of the library's (by
 * design): the sanitizer build's leak checker is told not to look. */
int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void) { return gHeld; }

/* The first COM initialisation, inside the held thread's GetQRXUVCDevCount, never returns. */
static void HoldForever(const char* call) {
  if (strcmp(call, "CoInitialize") != 0) return;
  gHeld = 1;
  for (;;) pause();
}

static void* CountOnce(void* unused) {
  (void)unused;
  gCount();
  return NULL;
}

static void HeldInside(void) {
  void* library = dlopen(HARROWLENSIO_SIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) _exit(2);
  void* symbol = dlsym(library, "HarrowlensioSimWatch");
  WatchFn watch;
  memcpy(&watch, &symbol, sizeof watch);
  symbol = dlsym(library, "GetQRXUVCDevCount");
  memcpy(&gCount, &symbol, sizeof gCount);
  if (watch == NULL || gCount == NULL) _exit(2);
  watch(HoldForever);
  pthread_t thread;
  if (pthread_create(&thread, NULL, CountOnce, NULL) != 0) _exit(2);
  const struct timespec tick = {0, 1000 * 1000};
  while (!gHeld) nanosleep(&tick, NULL);
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const int inside = strcmp(mode, "inside") == 0, held = strcmp(mode, "held") == 0;
  if (!inside && !held && strcmp(mode, "atexit") != 0) return 2;
  snprintf(gLogPath, sizeof gLogPath, "%s/hl_exit_host_%d.log", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp", (int)getpid());
  int failed = 0;
  const int runs = held ? 1 : RUNS;  /* a hang does not depend on timing */
  for (int run = 0; run < runs; ++run) {
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      alarm(20); /* a run that hangs in exit (today's fault) ends as a failure */
      if (inside) Inside(); else if (held) HeldInside(); else AtExitCaller();
      exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "run %d: %s %d\n", run, WIFEXITED(status) ? "exit status" : "signal",
              WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      ++failed;
    }
  }
  remove(gLogPath);
  printf("%s: %d of %d runs ended cleanly\n", mode, runs - failed, runs);
  return failed == 0 ? 0 : 1;
}
