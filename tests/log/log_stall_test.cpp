// A log that stalls its writer: a FIFO (Linux) or a named pipe (Windows) that nobody reads. No
// call waits on it for long, lines are dropped and counted instead, and the next line that gets
// through says how many were lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// The pipe the log is written to, made before the log is opened and read only when asked.
#if defined(_WIN32)
struct StalledPipe {
  std::string path;
  HANDLE server = INVALID_HANDLE_VALUE;

  // size 0: 4096 bytes.
  bool Make(const std::string&, int size = 0) {
    path = "\\\\.\\pipe\\harrowlensio-log-" + std::to_string(GetCurrentProcessId());
    const DWORD bytes = size != 0 ? static_cast<DWORD>(size) : 4096;
    server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, bytes, bytes, 0, nullptr);
    return server != INVALID_HANDLE_VALUE;
  }
  std::string Drain() {
    std::string bytes;
    char chunk[4096];
    for (DWORD ready = 0, n = 0; PeekNamedPipe(server, nullptr, 0, nullptr, &ready, nullptr) && ready > 0 &&
                                 ReadFile(server, chunk, sizeof chunk, &n, nullptr) && n > 0;)
      bytes.append(chunk, n);
    return bytes;
  }
  ~StalledPipe() {
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
  }
};
#else
struct StalledPipe {
  std::string path;
  int reader = -1;

  // size 0: the system's default (64 KiB); otherwise what the pipe holds, at least a page. The
  // reader is open from the start, so that what the pipe holds outlives the log's close.
  bool Make(const std::string& at, int size = 0) {
    path = at;
    if (mkfifo(path.c_str(), 0600) != 0) return false;
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    return reader >= 0 && (size == 0 || fcntl(reader, F_SETPIPE_SZ, size) == size);
  }
  std::string Drain() {
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    return bytes;
  }
  ~StalledPipe() {
    if (reader >= 0) close(reader);
  }
};
#endif

class LogStallTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    sim::Install(sim::CallLog::Off);  // no cameras: every enumeration logs one line
    ResetLibrary();
    ASSERT_TRUE(pipe_.Make(path_, PipeSize()));
  }
  virtual int PipeSize() const { return 0; }
  void TearDown() override {
    ResetLibrary();
    sim::Uninstall();
    LogTest::TearDown();
  }
  StalledPipe pipe_;
};

TEST_F(LogStallTest, PipeWithoutReaderKeepsEveryCallShort) {
  LOG_Init(pipe_.path.c_str());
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

// Lines written into a stalled pipe: short ones, which a pipe takes whole or not at all, and one
// longer than the pipe holds, which it cuts.
struct StallCase {
  const char* name;
  std::size_t length;  // of each line's message
  int written;         // lines written into the stalled pipe
  int pipeSize;        // what the pipe holds; 0: the system's default
  bool cut;            // the pipe cut a line (on Linux)
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

const StallCase kStallCases[] = {
    {"ShortLines", 4, 5000, 0, false},  // 130 KB: twice what a Linux pipe holds
    {"ALineLongerThanThePipe", 6000, 1, 4096, true},
};

class LogStallCases : public LogStallTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  int PipeSize() const override { return GetParam().pipeSize; }
};

TEST_P(LogStallCases, LinesLostAreCountedInTheNextLineWritten) {
  const StallCase& c = GetParam();
  hl::LOG_Init(pipe_.path.c_str());
  const std::string message(c.length, 'x');
  const std::string line = "[0]> f.cpp(7):Debug " + message + "\r\n";
  for (int i = 0; i < c.written; ++i) hl::LogMessage(3, "f.cpp", "f", 7, "%s", message.c_str());

  const std::string drained = pipe_.Drain();
  const int through = static_cast<int>(drained.size() / line.size());
  ASSERT_LT(through, c.written);
  // A pipe may take part of a line; the rest of it is lost, and the notice starts a line anew.
  const bool cut = drained.size() % line.size() != 0;
#if !defined(_WIN32)
  EXPECT_EQ(cut, c.cut);
#endif
  EXPECT_EQ(drained.substr(0, through * line.size()), [&] {
    std::string lines;
    for (int i = 0; i < through; ++i) lines += line;
    return lines;
  }());
  EXPECT_TRUE(hl::LogFileWriteFailed());

  hl::LogMessage(3, "f.cpp", "f", 7, "after");
  const std::string next = pipe_.Drain();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(next, m, std::regex(R"((\r\n)?\[0\]> [^\r\n]+\([0-9]+\):Warning log lines lost: ([0-9]+)\r\n)"
                                                   R"(\[0\]> f\.cpp\(7\):Debug after\r\n)")))
      << next;
  EXPECT_EQ(m[1].matched, cut);
  EXPECT_EQ(std::stoi(m[2]), c.written - through);
  // The count starts again from the notice.
  hl::LogMessage(3, "f.cpp", "f", 7, "again");
  EXPECT_EQ(pipe_.Drain(), "[0]> f.cpp(7):Debug again\r\n");
}

INSTANTIATE_TEST_SUITE_P(Log, LogStallCases, ::testing::ValuesIn(kStallCases), CaseName());

#if !defined(_WIN32)
// A log closed while its reader stalled and opened again starts afresh: nothing was lost in it.
// (A named pipe of one instance takes no second client until its server reconnects.)
TEST_F(LogStallTest, AStalledLogClosedAndOpenedAgainStartsAfresh) {
  hl::LOG_Init(pipe_.path.c_str());
  for (int i = 0; i < 5000; ++i) hl::LogMessage(3, "f.cpp", "f", 7, "line");
  EXPECT_TRUE(hl::LogFileWriteFailed());
  hl::LOG_UNInit();
  pipe_.Drain();
  hl::LOG_Init(pipe_.path.c_str());
  EXPECT_FALSE(hl::LogFileWriteFailed());
  hl::LogMessage(3, "f.cpp", "f", 7, "again");
  EXPECT_EQ(pipe_.Drain(), "[0]> f.cpp(7):Debug again\r\n");
}
#endif

}  // namespace
}  // namespace hltest
