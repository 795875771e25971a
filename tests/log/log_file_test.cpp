// Opening and closing the log file: create or append, the end-of-file mark, the first file
// staying in use, lost messages, sharing with other handles, and a file the host may append
// to but not read.
#include <chrono>
#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "harrowlensio.h"
#include "log/log.h"
#include "support/log_fixture.h"

namespace hltest {
namespace {

// Takes the log through closed, open and reopened states and compares the file's raw bytes with
// what should be left. The table cases cover what opening does to existing content; the other
// tests cover which file receives a line and when a line is lost. LogTest resets the log around
// each test, so a test begins closed and opens the log itself. kLine is what LogLine's default
// text produces, so the two must change together.
const std::string kLine = "[0]> f.cpp(7):Debug line\r\n";
void LogLine(const char* text = "line") { hl::LogMessage(3, "f.cpp", "f", 7, "%s", text); }

struct OpenCase {
  const char* name;
  // When false, no file is written and before is ignored, which keeps a missing file apart from an
  // empty one.
  bool exists;
  std::string before;  // content before LOG_Init
  std::string kept;    // content right after LOG_Init
};

// Only a \x1A in the very last byte goes, and only one of them: "a\x1A\x1A" keeps its first. The
// literal "a\x1A" "b" is split because b is a hex digit and would otherwise join the escape.
const OpenCase kOpenCases[] = {
    {"MissingIsCreated", false, "", ""},
    {"EmptyStaysEmpty", true, "", ""},
    {"TextKept", true, "old line\r\n", "old line\r\n"},
    {"EndOfFileMarkDropped", true, "old line\r\n\x1A", "old line\r\n"},
    {"OnlyEndOfFileMark", true, "\x1A", ""},
    {"OnlyLastMarkDropped", true, "a\x1A\x1A", "a\x1A"},
    {"InnerMarkKept", true, "a\x1A" "b", "a\x1A" "b"},
    {"MarkBeforeNewlineKept", true, "a\x1A\r\n", "a\x1A\r\n"},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class LogOpenCases : public LogTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(LogOpenCases, KeepsContentAndAppends) {
  const OpenCase& c = GetParam();
  if (c.exists) WriteFileBytes(path_, c.before);
  hl::LOG_Init(path_.c_str());
  ASSERT_TRUE(FileExists(path_));
  EXPECT_EQ(Bytes(), c.kept);
  LogLine();
  // Read while the log is still open, so the line has to reach the file without LOG_UNInit.
  EXPECT_EQ(Bytes(), c.kept + kLine);
  hl::LOG_UNInit();
  EXPECT_EQ(Bytes(), c.kept + kLine);
}

INSTANTIATE_TEST_SUITE_P(Log, LogOpenCases, ::testing::ValuesIn(kOpenCases), CaseName());

TEST_F(LogTest, SecondInitKeepsFirstFile) {
  const std::string second = TempPath("second");
  hl::LOG_Init(path_.c_str());
  hl::LOG_Init(second.c_str());
  LogLine();
  EXPECT_EQ(Bytes(), kLine);
  EXPECT_FALSE(FileExists(second));
}

TEST_F(LogTest, NullPathAndCloseWithoutLogDoNothing) {
  hl::LOG_UNInit();
  hl::LOG_Init(nullptr);
  LogLine("lost");
  hl::LOG_UNInit();
  hl::LOG_Init(path_.c_str());
  LogLine();
  hl::LOG_UNInit();
  hl::LOG_UNInit();
  LogLine("lost");
  EXPECT_EQ(Bytes(), kLine);
}

TEST_F(LogTest, UnopenablePathLeavesLogClosed) {
  const std::string inMissingFolder = TempPath("folder") + "/missing/x.log";
  for (const std::string& bad : {std::string(), inMissingFolder, ::testing::TempDir()}) {
    hl::LOG_Init(bad.c_str());
    LogLine("lost");
    // Closed, not stuck: a good path still opens.
    hl::LOG_Init(path_.c_str());
    LogLine();
    hl::LOG_UNInit();
  }
  // One good line per bad path: three rounds append to the same file.
  EXPECT_EQ(Bytes(), kLine + kLine + kLine);
}

TEST_F(LogTest, MessagesWhileClosedAreLostAndReopeningAppends) {
  LogLine("before");
  hl::LOG_Init(path_.c_str());
  LogLine();
  hl::LOG_UNInit();
  LogLine("between");
  hl::LOG_Init(path_.c_str());
  LogLine("again");
  EXPECT_EQ(Bytes(), kLine + "[0]> f.cpp(7):Debug again\r\n");
}

TEST_F(LogTest, OtherHandleReadsAndWritesWhileOpen) {
  hl::LOG_Init(path_.c_str());
  LogLine("one");
  // A second handle for reading and writing, held open while the log goes on.
  std::FILE* other = std::fopen(path_.c_str(), "r+b");
  ASSERT_NE(other, nullptr);
  LogLine("two");
  const std::string other_line = "other\r\n";
  EXPECT_EQ(std::fseek(other, 0, SEEK_END), 0);
  EXPECT_EQ(std::fwrite(other_line.data(), 1, other_line.size(), other), other_line.size());
  EXPECT_EQ(std::fflush(other), 0);
  LogLine("three");
  std::string seen(200, '\0');
  EXPECT_EQ(std::fseek(other, 0, SEEK_SET), 0);
  seen.resize(std::fread(seen.data(), 1, seen.size(), other));
  std::fclose(other);
  const std::string expected = "[0]> f.cpp(7):Debug one\r\n[0]> f.cpp(7):Debug two\r\n" + other_line +
                               "[0]> f.cpp(7):Debug three\r\n";
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Bytes(), expected);
}

#if !defined(_WIN32)
// A regular file that takes no more bytes, as on a full disk: the failure of a line's write or
// of its flush is remembered (the tool says the log is incomplete) until the log is opened again.
TEST_F(LogTest, AFailedWriteIsRememberedUntilTheLogIsOpenedAgain) {
  struct Case {
    const char* what;
    std::size_t length;
  };
  const Case cases[] = {{"a line the stream buffers, whose flush fails", 10},
                        {"a line longer than the stream's buffer, whose write fails", 9000}};
  for (const Case& c : cases) {
    hl::LOG_Init(path_.c_str());
    EXPECT_FALSE(hl::LogFileWriteFailed()) << c.what;
    struct stat file {};
    ASSERT_EQ(stat(path_.c_str(), &file), 0);
    // The file may grow no further; a write past the limit fails with EFBIG.
    rlimit limit{}, previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    limit = {static_cast<rlim_t>(file.st_size), previous.rlim_max};
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    LogLine(std::string(c.length, 'x').c_str());
    setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, handler);
    EXPECT_TRUE(hl::LogFileWriteFailed()) << c.what;
    hl::LOG_UNInit();
  }
  hl::LOG_Init(path_.c_str());
  EXPECT_FALSE(hl::LogFileWriteFailed()) << "opened again";
}
#endif

TEST_F(LogTest, ResetClosesAndRestoresThreshold) {
  hl::LOG_Init(path_.c_str());
  hl::LogSetLevel(hl::LOG_LEVEL_ERROR);
  hl::ResetLogForTesting();
  LogLine("lost");
  hl::LOG_Init(path_.c_str());
  LogLine();
  EXPECT_EQ(Bytes(), kLine);
}

#if defined(__linux__)
// Through the exports, on a file or a FIFO whose mode the test sets (the C runtime of Windows
// cannot make a file write-only).
enum class Made { File, Fifo, FifoWithReader };

struct AccessCase {
  const char* name;
  Made made;
  mode_t mode;
  std::string before;  // a file's content before LOG_Init
  bool opens;
  std::string kept;    // what precedes the line
};

const AccessCase kAccessCases[] = {
    {"WriteOnlyFileIsAppendedToAndItsMarkKept", Made::File, 0222, "old\r\n\x1A", true, "old\r\n\x1A"},
    {"WriteOnlyFifoWithReaderGetsTheLines", Made::FifoWithReader, 0222, "", true, ""},
    {"WriteOnlyFifoWithoutReaderLeavesTheLogClosedAtOnce", Made::Fifo, 0222, "", false, ""},
    {"ReadOnlyFileLeavesTheLogClosed", Made::File, 0444, "old\r\n", false, "old\r\n"},
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class LogAccessCases : public LogTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(LogAccessCases, OpensWhatTheModeAllowsAndNeverWaits) {
  const AccessCase& c = GetParam();
  if (c.made == Made::File) {
    WriteFileBytes(path_, c.before);
  } else {
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  }
  const int reader = c.made == Made::FifoWithReader ? open(path_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
  {
    FileModesApply modes;
    if (!modes.Apply()) GTEST_SKIP() << "running as root, this thread could not give up CAP_DAC_OVERRIDE";
    const auto start = std::chrono::steady_clock::now();
    alarm(10);  // an open that waits for a FIFO's reader would wait for ever: ends the test
    LOG_Init(path_.c_str());
    alarm(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(hl::LogFileIsOpen(), c.opens);
    LogLine();
    LOG_UNInit();
  }
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  std::string got;
  if (reader >= 0) {
    char chunk[256];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    close(reader);
  } else if (c.made == Made::File) {
    got = Bytes();
  }
  EXPECT_EQ(got, c.kept + (c.opens ? kLine : ""));
}

INSTANTIATE_TEST_SUITE_P(Log, LogAccessCases, ::testing::ValuesIn(kAccessCases), CaseName());
#endif

}  // namespace
}  // namespace hltest
