/* A host at the edges of its life, as one program with four ways to run, each on the library
 * linked in (over the simulated platform) or on the simulated library loaded with dlopen:
 *   exit_host inside linked|loaded   threads call exports in a loop while main returns; each
 *                                    run in a child process, so that a run that meets freed
 *                                    memory (the sanitizers) or hangs in its exit is seen
 *   exit_host held loaded            main returns while a thread is held inside an export (its
 *                                    camera never answers): the exit does not wait for it
 *   exit_host atexit loaded          an exit handler registered before the library is loaded
 *                                    calls it after main returned; it must still list the
 *                                    default scenario's cameras
 *   exit_host fork linked|loaded     a thread calls exports in a loop while main forks: every
 *                                    other child calls the library at once and exits, the
 *                                    others only exit, each within a bound; loaded, a fork after
 *                                    the library was unloaded runs none of its code
 * Exit status 0 when every run ended cleanly. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "harrowlensio.h"

/* ThreadSanitizer lets the other threads run on for a second at every exit, a child's too: fewer
 * runs and forks there. */
#if defined(__SANITIZE_THREAD__)
enum { INSIDE_RUNS = 5, FORKS = 4 };
#else
enum { INSIDE_RUNS = 20, FORKS = 20 };
#endif
enum { THREADS = 4, ATEXIT_RUNS = 20, FORK_THREADS = 2 };
/* A child's calls take milliseconds; one that waits for a lock its parent held never ends. */
enum { CHILD_SECONDS = 5, RUN_SECONDS = 20 };

struct Library {
  int (*count)(void);
  int (*name)(unsigned int, char*, unsigned int);
  int (*attach)(unsigned int);
  void (*detach)(void);
  void (*logInit)(const char*);
  int (*snap)(void);
};
static struct Library gHl;
static void* gLoaded;
static char gLogPath[512];
static atomic_int gStop;

/* LeakSanitizer's check at exit is meaningless while threads still run, and with a library
 * loaded by dlopen this one's tracer dies on the thread-local storage it finds; a fork's child
 * holds its parent's threads in the sanitizer's record only. */
static int gNoLeakCheck;
__attribute__((visibility("default"))) int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void) { return gNoLeakCheck; }

/* An error that a sanitizer finds in a thread other than main's can go unsaid, or said with
 * status 0, when the process's exit ends that thread first: counted in memory the host shares
 * with its runs as soon as it is found. */
static atomic_int* gSanitizerErrors;
__attribute__((visibility("default"))) void __asan_on_error(void);
void __asan_on_error(void) {
  if (gSanitizerErrors != NULL) atomic_fetch_add(gSanitizerErrors, 1);
}

/* The simulated platform with its cameras, for the linked-in library (exit_host_world.cpp). */
void InstallWorld(void);

static int Resolve(void* function, const char* name) {
  void* symbol = dlsym(gLoaded, name);
  memcpy(function, &symbol, sizeof symbol);
  return symbol != NULL;
}

/* The library the run uses: linked in, or the simulated library loaded as a host loads it. */
static int Use(int loaded) {
  if (!loaded) {
    InstallWorld();
    gHl.count = GetQRXUVCDevCount;
    gHl.name = GetDevFriendlyNameByIndex;
    gHl.attach = AttachUVCDeviceByIndex;
    gHl.detach = DetachUVCDeviceALL;
    gHl.logInit = LOG_Init;
    gHl.snap = GetSnapLevel;
    return 1;
  }
  gLoaded = dlopen(HARROWLENSIO_SIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  return gLoaded != NULL && Resolve(&gHl.count, "GetQRXUVCDevCount") &&
         Resolve(&gHl.name, "GetDevFriendlyNameByIndex") && Resolve(&gHl.attach, "AttachUVCDeviceByIndex") &&
         Resolve(&gHl.detach, "DetachUVCDeviceALL") && Resolve(&gHl.logInit, "LOG_Init") &&
         Resolve(&gHl.snap, "GetSnapLevel");
}

static void* CallUntilStopped(void* arg) {
  unsigned n = (unsigned)(size_t)arg;
  while (!atomic_load(&gStop)) {
    char name[64];
    switch (n++ % 6) {
      case 0: gHl.count(); break;
      case 1: gHl.name(n % 3, name, sizeof name); break;
      case 2: gHl.attach(n % 3); break;
      case 3: gHl.snap(); break;
      case 4: gHl.logInit(gLogPath); break;
      default: gHl.detach(); break;
    }
  }
  return NULL;
}

static void Start(int threads, pthread_t* started) {
  for (int t = 0; t < threads; ++t) {
    if (pthread_create(&started[t], NULL, CallUntilStopped, (void*)(size_t)(t * 7)) != 0) _exit(2);
  }
  const struct timespec settle = {0, 20 * 1000 * 1000};
  nanosleep(&settle, NULL);
}

/* Returning from main: exit runs while every thread is still inside or between exports. */
static int Inside(int loaded) {
  pthread_t threads[THREADS];
  if (!Use(loaded)) return 2;
  Start(THREADS, threads);
  gNoLeakCheck = loaded;
  return 0;
}

typedef void (*WatchFn)(void (*)(const char*));
static atomic_int gHeld;

/* The first COM initialisation, inside the held thread's GetQRXUVCDevCount, never returns. */
static void HoldForever(const char* call) {
  if (strcmp(call, "CoInitialize") != 0) return;
  atomic_store(&gHeld, 1);
  for (;;) pause();
}

static void* CountOnce(void* unused) {
  (void)unused;
  gHl.count();
  return NULL;
}

/* The held thread keeps the library's lock, so the exit frees nothing of the library's, by
 * design, and the leak checker is not to look. */
static int HeldInside(int loaded) {
  WatchFn watch = NULL;
  if (!loaded || !Use(1) || !Resolve(&watch, "HarrowlensioSimWatch")) return 2;
  gNoLeakCheck = 1;
  watch(HoldForever);
  pthread_t thread;
  if (pthread_create(&thread, NULL, CountOnce, NULL) != 0) return 2;
  const struct timespec tick = {0, 1000 * 1000};
  while (!atomic_load(&gHeld)) nanosleep(&tick, NULL);
  return 0;
}

typedef int (*CountFn)(void);
static CountFn gCountAtExit;

static void AtExit(void) {
  const int listed = gCountAtExit != NULL ? gCountAtExit() : -1;
  _exit(listed == 2 ? 0 : 3);
}

/* Its failures end the run with _exit, since an exit would run the handler. */
static int AtExitCaller(int loaded) {
  (void)loaded; /* always the loaded library: the handler must run after it was loaded */
  if (atexit(AtExit) != 0 || !Use(1)) _exit(2);
  gCountAtExit = gHl.count;
  if (gCountAtExit() != 2) _exit(2);
  return 0;
}

/* What a child of a fork does at once: its own enumeration and calls, each answered. */
static int ChildCalls(void) {
  char name[64];
  return gHl.count() == 2 && gHl.name(1, name, sizeof name) > 0 && gHl.attach(1) == 1 && gHl.snap() >= 0 &&
         gHl.count() == 2;
}

static int Ended(pid_t child, const char* what, int i) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
  fprintf(stderr, "%s %d: %s %d\n", what, i, WIFEXITED(status) ? "exit status" : "signal",
          WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  return 0;
}

static int ForkWhileInside(int loaded) {
  pthread_t threads[FORK_THREADS];
  if (!Use(loaded)) return 2;
  Start(FORK_THREADS, threads);
  int failed = 0;
  for (int i = 0; i < FORKS; ++i) {
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      gNoLeakCheck = 1;
      alarm(CHILD_SECONDS);
      /* exit, not _exit: the library's unload runs in the child as at any exit. */
      exit(i % 2 == 0 && !ChildCalls() ? 3 : 0);
    }
    failed += !Ended(child, i % 2 == 0 ? "child that calls" : "child that only exits", i);
  }
  atomic_store(&gStop, 1);
  for (int t = 0; t < FORK_THREADS; ++t) pthread_join(threads[t], NULL);
  if (loaded) {
    /* The library's fork handlers went with it: a fork now must not call into its old pages. */
    dlclose(gLoaded);
    if (dlopen(HARROWLENSIO_SIM_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD) != NULL) {
      fprintf(stderr, "the library stayed loaded after dlclose\n");
      return 1;
    }
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) _exit(0);
    failed += !Ended(child, "fork after unloading", 0);
  }
  printf("fork: %d of %d children ended cleanly\n", FORKS - failed, FORKS);
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  const int loaded = argc > 2 && strcmp(argv[2], "loaded") == 0;
  if (!loaded && !(argc > 2 && strcmp(argv[2], "linked") == 0)) return 2;
  const char* folder = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
  snprintf(gLogPath, sizeof gLogPath, "%s/hl_exit_host_%d.log", folder, (int)getpid());
  int runs = 1;
  int (*run)(int) = NULL;
  if (strcmp(mode, "inside") == 0) {
    runs = INSIDE_RUNS;
    run = Inside;
  } else if (strcmp(mode, "held") == 0 && loaded) {
    run = HeldInside; /* a hang does not depend on timing: one run */
  } else if (strcmp(mode, "atexit") == 0 && loaded) {
    runs = ATEXIT_RUNS;
    run = AtExitCaller;
  } else if (strcmp(mode, "fork") == 0) {
    run = ForkWhileInside;
  } else {
    return 2;
  }
  gSanitizerErrors = mmap(NULL, sizeof *gSanitizerErrors, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (gSanitizerErrors == MAP_FAILED) return 2;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      alarm(RUN_SECONDS); /* a run that hangs ends as a failure */
      exit(run(loaded));
    }
    if (!Ended(child, "run", i)) {
      ++failed;
    } else if (atomic_exchange(gSanitizerErrors, 0) != 0) {
      fprintf(stderr, "run %d: a sanitizer error in another thread\n", i);
      ++failed;
    }
    remove(gLogPath); /* one run's lines at a time */
  }
  printf("%s %s: %d of %d runs ended cleanly\n", mode, argv[2], runs - failed, runs);
  return failed == 0 ? 0 : 1;
}
