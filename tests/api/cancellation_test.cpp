// A host thread cancelled while it calls exports and nothing else: the cancel takes effect at the
// end of a call, with the library's state whole and its lock given back, whatever the thread's
// cancellation type; a thread that disabled cancellation is not cancelled by the exports. The
// process and the library carry on. Linux only (POSIX cancellation).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "api/library_lock.h"
#include "harrowlensio.h"
#include "support/log_fixture.h"
#include "support/sim_fixture.h"
#include "support/test_files.h"

namespace hltest {
namespace {

// The first calls of a round enumerate the empty world, each writing a log line; the rest read
// the latches, which writes nothing, so that a round that is never cancelled writes little.
constexpr unsigned kLoggedCalls = 200;
constexpr unsigned kCallsBeforeCancel = 100;
// A thread whose cancellation is disabled goes on calling this often after the cancel.
constexpr int kCallsWhileDisabled = 10;
constexpr int kRounds = 3;
constexpr auto kBound = std::chrono::seconds(5);

struct CancelCase {
  const char* name;
  int type;       // PTHREAD_CANCEL_DEFERRED or _ASYNCHRONOUS
  bool disabled;  // cancellation disabled while calling, enabled and tested afterwards
};

const CancelCase kCancelCases[] = {
    {"Deferred", PTHREAD_CANCEL_DEFERRED, false},
    {"Asynchronous", PTHREAD_CANCEL_ASYNCHRONOUS, false},
    {"DisabledWhileCalling", PTHREAD_CANCEL_DEFERRED, true},
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

struct Caller {
  const CancelCase* how;
  std::atomic<unsigned> calls{0};
  std::atomic<bool> cancelSent{false};
  std::atomic<bool> stop{false};  // the round's bound passed: the thread returns
  int callsAfterCancel = 0;
};

// Calls exports only: no cancellation point of its own until cancellation is enabled again.
void* CallExportsOnly(void* arg) {
  Caller& c = *static_cast<Caller*>(arg);
  pthread_setcanceltype(c.how->type, nullptr);
  if (c.how->disabled) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  for (unsigned i = 0; !c.stop.load(); ++i) {
    if (i < kLoggedCalls) {
      GetQRXUVCDevCount();
    } else {
      GetGPIOStatus();
    }
    c.calls.fetch_add(1);
    if (c.how->disabled && c.cancelSent.load() && ++c.callsAfterCancel == kCallsWhileDisabled) break;
  }
  if (c.how->disabled) {
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_testcancel();
  }
  return nullptr;
}

// The result of the thread, or null when it was not cancelled within the bound.
void* JoinWithin(pthread_t thread, Caller& caller) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kBound).count();
  void* result = nullptr;
  if (pthread_timedjoin_np(thread, &result, &until) == 0) return result;
  caller.stop = true;
  pthread_join(thread, &result);
  ADD_FAILURE() << "not cancelled within the bound";
  return result;
}

class Cancellation : public LogTest, public ::testing::WithParamInterface<CancelCase> {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    sim::Install(sim::CallLog::Off);  // no cameras: every enumeration logs one line
    ResetLibrary();
  }
  void TearDown() override {
    ResetLibrary();
    sim::Uninstall();
    LogTest::TearDown();
  }
};

TEST_P(Cancellation, TakesEffectAtTheEndOfACallAndTheLibraryCarriesOn) {
  LOG_Init(path_.c_str());
  for (int round = 0; round < kRounds; ++round) {
    Caller caller{&GetParam()};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, CallExportsOnly, &caller), 0);
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (caller.calls.load() < kCallsBeforeCancel && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pthread_cancel(thread), 0);
    caller.cancelSent = true;
    EXPECT_EQ(JoinWithin(thread, caller), PTHREAD_CANCELED) << "round " << round;
    if (GetParam().disabled) {
      EXPECT_EQ(caller.callsAfterCancel, kCallsWhileDisabled) << "round " << round;
    }
    // No cancel acted with the lock held.
    ASSERT_TRUE(hl::gLibraryLock.try_lock()) << "round " << round;
    hl::gLibraryLock.unlock();
  }
  EXPECT_EQ(GetQRXUVCDevCount(), 0);
  LOG_UNInit();
  // No cancel cut a line.
  const std::string bytes = Bytes();
  const std::string ending = ":Debug CreateClassEnumerator fails\r\n";
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
    ASSERT_EQ(bytes.compare(at, 5, "[0]> "), 0) << "line " << lines;
    ASSERT_EQ(bytes.compare(end + 2 - ending.size(), ending.size(), ending), 0) << "line " << lines;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_EQ(bytes.size() % (bytes.find("\r\n") + 2), 0u) << "whole lines only";
}

INSTANTIATE_TEST_SUITE_P(Api, Cancellation, ::testing::ValuesIn(kCancelCases), CaseName());

}  // namespace
}  // namespace hltest
#endif
