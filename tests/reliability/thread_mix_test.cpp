// Eight host threads calling every export at random for a bounded time: every result stays one
// the export documents and matches the world, and afterwards every reference is back, COM is
// balanced per thread and the log's lines are whole. The ThreadSanitizer build runs it too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "harrowlensio.h"
#include "platform/sim/sim.h"
#include "reliability/scenarios.h"
#include "reliability/sweep.h"
#include "support/sim_fixture.h"
#include "support/test_files.h"

namespace rel {
namespace {

constexpr int kThreads = 8;
constexpr double kDefaultSeconds = 2.0;  // HL_MIX_SECONDS sets another bound
// The log is opened again only while it is smaller than this: some 4 MB a second would come.
constexpr std::uintmax_t kLogBytes = 1 << 20;

bool LogHasRoom(const std::string& path) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(path, missing);
  return missing || size < kLogBytes;
}

double MixSeconds() {
  const char* s = std::getenv("HL_MIX_SECONDS");
  return s != nullptr && std::atof(s) > 0 ? std::atof(s) : kDefaultSeconds;
}

// A copied name is one of the world's bridge cameras, plain or decorated by some thread's
// "PortID" call.
bool KnownName(const char* name) {
  return std::strncmp(name, "Bridge Camera One", 17) == 0 || std::strncmp(name, "Bridge Camera Two", 17) == 0;
}

struct Tally {
  std::atomic<long> calls{0};
  std::atomic<long> wrong{0};
};

void Mix(unsigned seed, const std::string& logPath, const std::atomic<bool>& stop, Tally& tally) {
  std::minstd_rand rng(seed);
  long wrong = 0;
  long calls = 0;
  auto check = [&](bool ok) { wrong += ok ? 0 : 1; };
  while (!stop.load(std::memory_order_relaxed)) {
    ++calls;
    unsigned index = rng() % 3;
    switch (rng() % 12) {
      case 0: check(GetQRXUVCDevCount() == 2); break;
      case 1: {
        char buf[64 + 8];
        std::memset(buf, 0x5A, sizeof buf);
        int r = GetDevFriendlyNameByIndex(index, buf, 64);
        check(buf[64] == 0x5A && buf[71] == 0x5A);
        if (r != 0 && r < 64) check(KnownName(buf) && static_cast<int>(std::strlen(buf)) - 1 == r);
        break;
      }
      case 2: {
        char buf[8] = "PortID";
        int r = GetDevFriendlyNameByIndex(index, buf, sizeof buf);
        check(r == 0 || r > static_cast<int>(sizeof buf));
        break;
      }
      case 3: {
        int r = AttachUVCDeviceByIndex(index);
        check(index == 2 ? r == 0 : r == 0 || r == 1);  // 0 also for a list another thread emptied
        break;
      }
      case 4: DetachUVCDeviceALL(); break;
      case 5: if (LogHasRoom(logPath)) LOG_Init(logPath.c_str()); break;
      case 6: LOG_UNInit(); break;
      case 7: { int r = GetSnapLevel(); check(r == 0 || r == 1); break; }
      case 8: { int r = SetGPIO9Level(static_cast<int>(rng() % 2)); check(r == 0 || r == 1); break; }
      case 9: { int r = SetOV5640AFMode(1 + rng() % 2); check(r == 0 || r == 1); break; }
      case 10: check(SetOV5640AFTrg() == 1); break;
      default: { int r = GetGPIOStatus(); check(r == 0 || r == 1 || r == 4 || r == 5); break; }
    }
  }
  tally.calls += calls;
  tally.wrong += wrong;
}

TEST(ThreadMix, EightThreadsCallingEveryExportAtOnceStayConsistent) {
  sim::Install(sim::CallLog::Off);
  hltest::ResetLibrary();
  BuildWorld();
  const std::string logPath = hltest::UniqueTempPath("mix");
  std::remove(logPath.c_str());

  std::atomic<bool> stop{false};
  Tally tally;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Mix, 1000u + t, std::cref(logPath), std::cref(stop), std::ref(tally));
  std::this_thread::sleep_for(std::chrono::duration<double>(MixSeconds()));
  stop = true;
  for (std::thread& t : threads) t.join();

  DetachUVCDeviceALL();
  LOG_UNInit();
  EXPECT_EQ(tally.wrong.load(), 0) << "of " << tally.calls.load() << " calls";
  const sim::World& w = sim::TheWorld();
  EXPECT_EQ(w.releasesOfDeadObjects, 0);
  EXPECT_EQ(w.callsOnDeadObjects, 0);
  for (const sim::ThreadCom& c : w.com) EXPECT_EQ(c.overUninits, 0);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(sim::LiveReferences(static_cast<sim::ObjectKind>(k)), 0) << "kind " << k;
  EXPECT_TRUE(LinesWhole(hltest::FileBytes(logPath)));
  std::remove(logPath.c_str());

  Figures f;
  f.calls = static_cast<int>(tally.calls.load());
  f.findings = static_cast<int>(tally.wrong.load());
  WriteFigures("threads", "8 threads mixing every export", f);
  hltest::ResetLibrary();
  sim::Uninstall();
}

}  // namespace
}  // namespace rel
