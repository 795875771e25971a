// A log that is not a regular file and stalls its writer: a FIFO that nobody reads. No call
// waits on it for long, lines are dropped and counted instead, and the next line that gets
// through says how many were lost. Linux only (a FIFO).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "harrowlensio.h"
#include "log/log.h"
#include "support/log_fixture.h"
#include "support/sim_fixture.h"

namespace hltest {
namespace {

using Clock = std::chrono::steady_clock;
// A call may wait on the log about 100 ms; the rest is slack for a loaded machine.
constexpr auto kCallBound = std::chrono::milliseconds(1000);

template <typename Call>
Clock::duration Timed(Call call) {
  const auto start = Clock::now();
  call();
  return Clock::now() - start;
}

class LogStallTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    sim::Install(sim::CallLog::Off);  // no cameras: every enumeration logs one line
    ResetLibrary();
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  }
  void TearDown() override {
    ResetLibrary();
    sim::Uninstall();
    LogTest::TearDown();
  }
};

TEST_F(LogStallTest, FifoWithoutReaderKeepsEveryCallShort) {
  LOG_Init(path_.c_str());
  std::atomic<bool> stop{false};
  Clock::duration slowest{};
  std::thread writer([&] {
    while (!stop) slowest = std::max(slowest, Timed([] { GetQRXUVCDevCount(); }));
  });
  // Far more than the pipe holds is written meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 20; ++i) EXPECT_LT(Timed([] { GetSnapLevel(); }), kCallBound);
  EXPECT_LT(Timed([] { LOG_UNInit(); }), kCallBound);
  stop = true;
  writer.join();
  EXPECT_LT(slowest, kCallBound);
}

TEST_F(LogStallTest, LinesLostAreCountedInTheNextLineWritten) {
  hl::LOG_Init(path_.c_str());
  const std::string line = "[0]> f.cpp(7):Debug line\r\n";
  constexpr int kWritten = 5000;  // 130 KB: twice what a pipe holds
  for (int i = 0; i < kWritten; ++i) hl::LogMessage(3, "f.cpp", "f", 7, "line");

  const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string drained;
  char chunk[4096];
  for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) drained.append(chunk, static_cast<std::size_t>(n));
  ASSERT_EQ(drained.size() % line.size(), 0u) << "only whole lines";
  const int through = static_cast<int>(drained.size() / line.size());
  ASSERT_LT(through, kWritten);

  hl::LogMessage(3, "f.cpp", "f", 7, "after");
  std::string next;
  for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) next.append(chunk, static_cast<std::size_t>(n));
  close(reader);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(next, m, std::regex(R"(\[0\]> [^\r\n]+\([0-9]+\):Warning log lines lost: ([0-9]+)\r\n)"
                                                   R"(\[0\]> f\.cpp\(7\):Debug after\r\n)")))
      << next;
  EXPECT_EQ(std::stoi(m[1]), kWritten - through);
}

}  // namespace
}  // namespace hltest
#endif
