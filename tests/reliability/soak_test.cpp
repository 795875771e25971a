// Repeated use: 100,000 cycles of enumerate, name, attach, read and detach with references and
// heap flat, and the simulated library loaded and unloaded over and over with handles and
// memory flat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harrowlensio.h"
#include "platform/sim/sim.h"
#include "reliability/scenarios.h"
#include "reliability/sweep.h"
#include "support/loaded_library.h"
#include "support/sim_fixture.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <malloc.h>
#endif

namespace rel {
namespace {

// The sanitizer build runs fewer: its leak checker sees any leak at once, and it is slower.
// Windows loads fewer too: a load and unload costs Wine about 13 ms (the reload probe,
// wine_reload.c, makes the long run of both DLLs).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSoakCycles = 20000;
#else
constexpr int kSoakCycles = 100000;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr int kLoadCycles = 500;
#else
constexpr int kLoadCycles = 2000;
#endif

int FromEnvironment(const char* name, int fallback) {
  const char* s = std::getenv(name);
  return s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : fallback;
}

// References are checked and the heap compared this often.
constexpr int kCyclesPerCheck = 1000;
constexpr long kHeapSlack = 64 * 1024;

long HeapInUse() {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
  return 0;  // the sanitizer build's leak checker watches the heap instead
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}

TEST(Soak, CyclesOfEveryExportKeepReferencesAndHeapFlat) {
  const int cycles = FromEnvironment("HL_SOAK_CYCLES", kSoakCycles);
  sim::Install(sim::CallLog::Off);
  hltest::ResetLibrary();
  BuildWorld();
  long firstHeap = -1;
  long lastHeap = 0;
  int wrong = 0;
  for (int c = 1; c <= cycles; ++c) {
    wrong += GetQRXUVCDevCount() == 2 ? 0 : 1;
    char name[64];
    wrong += GetDevFriendlyNameByIndex(1, name, sizeof name) == 16 ? 0 : 1;
    wrong += AttachUVCDeviceByIndex(1) == 1 ? 0 : 1;
    wrong += GetGPIOStatus() == 0 ? 0 : 1;
    wrong += GetSnapLevel() == 0 ? 0 : 1;
    DetachUVCDeviceALL();
    if (c % kCyclesPerCheck != 0) continue;
    for (int k = 0; k < 7; ++k) ASSERT_EQ(sim::LiveReferences(static_cast<sim::ObjectKind>(k)), 0) << "cycle " << c;
    lastHeap = HeapInUse();
    if (firstHeap < 0) firstHeap = lastHeap;
  }
  EXPECT_EQ(wrong, 0);
  for (const sim::ThreadCom& t : sim::TheWorld().com) EXPECT_EQ(t.overUninits, 0);
  EXPECT_LE(lastHeap - firstHeap, kHeapSlack) << "heap grew from " << firstHeap << " to " << lastHeap;
  Figures f;
  f.runs = cycles;
  f.findings = wrong;
  WriteFigures("soak", "enumerate name attach read detach", f);
  hltest::ResetLibrary();
  sim::Uninstall();
}

#if defined(_WIN32)
long HandlesInUse() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<long>(count);
}
// The next free TLS index: it grows by one per index that a load took and its unload kept.
long TlsIndexInUse() {
  DWORD index = TlsAlloc();
  TlsFree(index);
  return static_cast<long>(index);
}
#else
long TlsIndexInUse() { return 0; }

long HandlesInUse() {
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
  return n;
}
#endif

using CountFn = int(HL_TEST_API*)();
using NameFn = int(HL_TEST_API*)(unsigned int, char*, unsigned int);
using VoidFn = void(HL_TEST_API*)();
using LogInitFn = void(HL_TEST_API*)(const char*);

// One load of the simulated library as a host uses it: the log opened and left open, the cameras
// listed and named, the library unloaded with them still listed.
bool OneLoad(const std::string& logPath) {
  hltest::LoadedLibrary library(HARROWLENSIO_SIM_LIBRARY_PATH);
  if (!library.Loaded()) return false;
  auto logInit = library.Symbol<LogInitFn>("LOG_Init");
  auto count = library.Symbol<CountFn>("GetQRXUVCDevCount");
  auto name = library.Symbol<NameFn>("GetDevFriendlyNameByIndex");
  if (!logInit || !count || !name) return false;
  logInit(logPath.c_str());
  char buf[64];
  return count() == 2 && name(0, buf, sizeof buf) > 0;
}

TEST(Soak, LoadingAndUnloadingKeepsHandlesAndMemoryFlat) {
  const int loads = FromEnvironment("HL_LOAD_CYCLES", kLoadCycles);
  const std::string logPath = hltest::UniqueTempPath("loads");
  std::remove(logPath.c_str());
  int failed = 0;
  long handles = 0;
  long heap = 0;
  long tls = 0;
  for (int i = 0; i < loads; ++i) {
    failed += OneLoad(logPath) ? 0 : 1;
    // The first loads settle the runtime's own caches.
    if (i == 9) {
      handles = HandlesInUse();
      heap = HeapInUse();
      tls = TlsIndexInUse();
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(HandlesInUse(), handles);
  // A TLS index kept per load would end a plug-in host after about a thousand loads.
  const long tlsKept = TlsIndexInUse() - tls;
  EXPECT_EQ(tlsKept, 0);
  EXPECT_LE(HeapInUse() - heap, kHeapSlack);
  EXPECT_TRUE(LinesWhole(hltest::FileBytes(logPath)));
  std::remove(logPath.c_str());
  Figures f;
  f.runs = loads;
  f.findings = failed + static_cast<int>(tlsKept);
  WriteFigures("soak", "load and unload", f);
}

}  // namespace
}  // namespace rel
