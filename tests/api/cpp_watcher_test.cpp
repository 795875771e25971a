// The C++ header's Watcher on the simulated library as a host loads it (linked, not the
// simulated platform inside the test): presses reported once and in order, a camera that leaves
// and returns reported lost and back once each with no enumeration while it stays, a camera
// followed to its new position, two watchers side by side, stop within one interval, and a
// callback that throws. On Windows all cases run in one process on the library's one world, so
// each case leaves every camera there with its latches clear.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harrowlensio_watcher.hpp"
#include "support/watched_events.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

namespace hx = harrowlensio;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

const char kA[] = "Bridge Camera A";
const char kB[] = "Bridge Camera B";
constexpr int kSnapshot = 0x01, kGpio = 0x04;

// The simulated library's own entry points, found where the watcher finds its count.
template <typename Fn>
Fn SimEntry(const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"Harrowlensio.dll"), name)));
#else
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
#endif
}
int Leave(const char* name) { return SimEntry<int (*)(const char*)>("HarrowlensioSimLeave")(name); }
int Return(const char* name) { return SimEntry<int (*)(const char*)>("HarrowlensioSimReturn")(name); }
int Press(const char* name, int latches) { return SimEntry<int (*)(const char*, int)>("HarrowlensioSimPress")(name, latches); }

// Enumerations counted by the one COM uninitialisation each makes (the watcher detaches nothing else).
std::atomic<int> gEnumerations{0};
void Seen(const char* call) {
  if (std::strcmp(call, "CoUninitialize") == 0) ++gEnumerations;
}
void CountEnumerations(bool on) {
  gEnumerations = 0;
  SimEntry<void (*)(void (*)(const char*))>("HarrowlensioSimWatch")(on ? Seen : nullptr);
}

// A watcher's events, and after a quiet time of some polls those that came later: nothing
// repeated or invented.
class Recorder : public hltest::WatchedEvents {
 public:
  Strings AfterAWhile(std::chrono::milliseconds quiet = 100ms) {
    std::this_thread::sleep_for(quiet);
    return WaitFor(0);
  }
};

std::string Of(const char* name, unsigned position, const std::string& what) {
  return "camera " + std::to_string(position) + " (\"" + name + "\"): " + what;
}

class CppWatcher : public ::testing::Test {
 protected:
  // Both cameras there, their latches clear (the default world sets one of each), listed afresh.
  void SetUp() override {
    while (Return(kA) == 1 || Return(kB) == 1) {
    }
    list_ = hx::cameras();
    ASSERT_EQ(list_.size(), 2u);
    for (const hx::CameraInfo& info : list_) hx::Camera(info).read_latches();
  }
  void TearDown() override {
    CountEnumerations(false);
    while (Return(kA) == 1 || Return(kB) == 1) {
    }
  }
  std::vector<hx::CameraInfo> list_;
};

TEST_F(CppWatcher, ReportsEachPressOnceInOrderAndOnlyItsCamerasOwn) {
  Recorder seen;
  CountEnumerations(true);
  hx::Watcher watcher(list_[0], seen.Callback(), 5ms);
  const struct {
    const char* camera;
    int latches;
    std::size_t events;  // A's events in all once it is seen
  } kPresses[] = {{kA, kSnapshot, 1}, {kB, kSnapshot | kGpio, 1}, {kA, kGpio, 2}, {kA, kSnapshot | kGpio, 4}, {kA, kSnapshot, 5}};
  for (const auto& press : kPresses) {
    ASSERT_EQ(Press(press.camera, press.latches), 1);
    seen.WaitFor(press.events);
  }
  const std::string snapshot = Of(kA, 0, "snapshot pressed"), gpio = Of(kA, 0, "GPIO latched");
  EXPECT_EQ(seen.AfterAWhile(), (Strings{snapshot, gpio, snapshot, gpio, snapshot}));
  EXPECT_EQ(gEnumerations, 0) << "the camera stayed: no enumeration";
  EXPECT_TRUE(watcher.running());
  watcher.stop();
  EXPECT_EQ(hx::Camera(list_[1]).read_latches().gpio, true) << "B's press was left for B";
}

TEST_F(CppWatcher, ACameraThatLeavesAndReturnsIsLostAndBackOnceEachAndWatchedAgain) {
  Recorder seen;
  CountEnumerations(true);
  hx::Watcher watcher(list_[0], seen.Callback(), 5ms);
  ASSERT_EQ(Press(kA, kSnapshot), 1);
  seen.WaitFor(1);
  ASSERT_EQ(Leave(kA), 1);
  seen.WaitFor(2);
  const auto gone = std::chrono::steady_clock::now();
  EXPECT_EQ(seen.AfterAWhile(600ms).size(), 2u) << "lost once";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
  // One enumeration found it gone; then at most two a second while it is missing.
  EXPECT_LE(gEnumerations, 1 + static_cast<int>(2 * seconds) + 1) << seconds << " s";
  EXPECT_GE(gEnumerations, 2);
  ASSERT_EQ(Return(kA), 1);
  seen.WaitFor(3);
  gEnumerations = 0;
  ASSERT_EQ(Press(kA, kGpio), 1);
  seen.WaitFor(4);
  EXPECT_EQ(seen.AfterAWhile(), (Strings{Of(kA, 0, "snapshot pressed"), Of(kA, 0, "lost: no longer listed by the enumeration"),
                                         Of(kA, 0, "back: listed again at position 0"), Of(kA, 0, "GPIO latched")}));
  EXPECT_EQ(gEnumerations, 0) << "back and answering: no enumeration";
}

// B stands at position 1 behind A; while A is away B is first, and its watcher follows it there
// and back without a word of loss.
TEST_F(CppWatcher, FollowsItsCameraToANewPosition) {
  Recorder seen;
  hx::Watcher watcher(list_[1], seen.Callback(), 5ms);
  ASSERT_EQ(Leave(kA), 1);
  std::this_thread::sleep_for(50ms);  // the watcher's enumeration
  ASSERT_EQ(Press(kB, kSnapshot), 1);
  seen.WaitFor(1);
  ASSERT_EQ(Return(kA), 1);
  std::this_thread::sleep_for(600ms);  // the next enumeration, at most two a second
  ASSERT_EQ(Press(kB, kGpio), 1);
  seen.WaitFor(2);
  EXPECT_EQ(seen.AfterAWhile(), (Strings{Of(kB, 0, "snapshot pressed"), Of(kB, 1, "GPIO latched")}));
}

TEST_F(CppWatcher, TwoWatchersOnTwoCamerasEachSeeTheirOwnPresses) {
  Recorder a, b;
  hx::Watcher watchA(list_[0], a.Callback(), 2ms), watchB(list_[1], b.Callback(), 2ms);
  constexpr std::size_t kRounds = 20;
  for (std::size_t round = 1; round <= kRounds; ++round) {
    ASSERT_EQ(Press(kA, kSnapshot), 1);
    ASSERT_EQ(Press(kB, round % 2 ? kGpio : kSnapshot), 1);
    a.WaitFor(round);
    b.WaitFor(round);
  }
  Strings wantA(kRounds, Of(kA, 0, "snapshot pressed")), wantB;
  for (std::size_t round = 1; round <= kRounds; ++round) wantB.push_back(Of(kB, 1, round % 2 ? "GPIO latched" : "snapshot pressed"));
  EXPECT_EQ(a.AfterAWhile(), wantA);
  EXPECT_EQ(b.WaitFor(0), wantB);
}

TEST_F(CppWatcher, StopAndTheDestructorEndItWithinOneInterval) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kInterval = 2000ms;
  for (bool destroy : {false, true}) {
    Recorder seen;
    auto watcher = std::make_unique<hx::Watcher>(list_[0], seen.Callback(), kInterval);
    std::this_thread::sleep_for(100ms);  // the first poll is done: the thread waits for the next
    const auto start = Clock::now();
    if (destroy) watcher.reset();
    else watcher->stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took, kInterval / 4) << (destroy ? "destructor" : "stop()");
    if (watcher) {
      EXPECT_FALSE(watcher->running());
    }
  }
  // Stopped from its callback: it ends when the callback returns, and wait() sees it end.
  std::unique_ptr<hx::Watcher> watcher;
  std::atomic<bool> made{false};
  watcher = std::make_unique<hx::Watcher>(list_[0], [&](const hx::Event&) {
    while (!made) std::this_thread::yield();
    watcher->stop();
  }, 5ms);
  made = true;
  ASSERT_EQ(Press(kA, kSnapshot), 1);
  watcher->wait();
  EXPECT_FALSE(watcher->running());
}

TEST_F(CppWatcher, ACallbackThatThrowsEndsTheWatcherAndStopRethrowsIt) {
  int calls = 0;
  hx::Watcher watcher(list_[0], [&](const hx::Event&) {
    ++calls;
    throw std::runtime_error("the host's callback failed");
  }, 5ms);
  ASSERT_EQ(Press(kA, kSnapshot | kGpio), 1);
  for (int i = 0; i < 500 && watcher.running(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(watcher.running());
  ASSERT_EQ(Press(kA, kSnapshot), 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 1) << "the GPIO event of the same poll is not delivered after the throw";
  EXPECT_TRUE(hx::Camera(list_[0]).snapshot_pressed()) << "no poll after the throw";
  try {
    watcher.stop();
    ADD_FAILURE() << "stop() did not rethrow";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the host's callback failed");
  }
  EXPECT_NO_THROW(watcher.stop()) << "rethrown once";
}

TEST_F(CppWatcher, RefusesACameraNoLongerListedAnEmptyCallbackAndAnIntervalUnderOneMillisecond) {
  Recorder seen;
  EXPECT_THROW(hx::Watcher(list_[0], nullptr), std::invalid_argument);
  EXPECT_THROW(hx::Watcher(list_[0], seen.Callback(), 0ms), std::invalid_argument);
  hx::detach_all();
  EXPECT_THROW(hx::Watcher(list_[0], seen.Callback()), hx::Error);
}

}  // namespace
