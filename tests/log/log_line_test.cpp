// What one LogMessage call puts in the file: threshold, prefix, message, CR LF and the line limit.
#include <cstdint>
#include <optional>
#include <string>

#include "log/log.h"
#include "support/log_fixture.h"

namespace hltest {
namespace {

// Sends single messages to a freshly opened log and compares the whole file with the exact bytes
// expected. LogLineTest opens the log on top of LogTest's reset, and two tables run through it:
// one for threshold, prefix and newline handling, one for the length limit. The remaining tests
// cover printf formatting, consecutive lines and null arguments. Expected text is spelled out from
// kFile and kLine, so changing either means changing the tables too.
constexpr const char* kFile = "cam.cpp";
constexpr std::int32_t kLine = 1642;
const std::string kDebugPrefix = "[0]> cam.cpp(1642):Debug ";

class LogLineTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    hl::LOG_Init(path_.c_str());
    // Bytes() also returns an empty string for a file it cannot read, so without this check the
    // cases that expect nothing written would pass with no log at all. A fatal failure here skips
    // the test body.
    ASSERT_TRUE(FileExists(path_));
  }
};

struct LineCase {
  // Becomes part of the test's name through CaseName, so it must be unique in its table and hold
  // only letters, digits and underscores.
  const char* name;
  std::optional<std::uint32_t> threshold;  // passed to LogSetLevel as a 32-bit caller would; none: the load-time one
  hl::LogLevel level;
  const char* message;
  const char* expected;  // the file's bytes afterwards, read while the log is still open
};

// A level is written when it is not above the threshold, compared as signed numbers, so negative
// levels pass even at 0. The threshold keeps its low 16 bits without sign: 0x10004 acts as 4,
// admitting 4 and dropping 5, and 0xFFFF acts as 65535, not -1. Only levels 0 to 3 get a prefix.
const LineCase kLineCases[] = {
    {"Error", {}, 0, "CoCreateInstance fails", "[0]> cam.cpp(1642):Error CoCreateInstance fails\r\n"},
    {"Warning", {}, 1, "no qrx", "[0]> cam.cpp(1642):Warning no qrx\r\n"},
    {"Info", {}, 2, "GUID   fails", "[0]> cam.cpp(1642):Info GUID   fails\r\n"},
    {"Debug", {}, 3, "1 11   fails", "[0]> cam.cpp(1642):Debug 1 11   fails\r\n"},
    {"AboveLoadTimeThresholdDropped", {}, 4, "hidden", ""},
    {"NegativeWithoutPrefix", {}, -1, "neg", "neg\r\n"},
    {"MostNegativeWithoutPrefix", {}, INT32_MIN, "min", "min\r\n"},
    {"NegativeBelowThresholdZero", 0u, -5, "neg", "neg\r\n"},
    {"AdmittedAboveThreeWithoutPrefix", 4u, 4, "four", "four\r\n"},
    {"ThresholdTakesLow16Bits", 0x10004u, 4, "four", "four\r\n"},
    {"ThresholdLow16BitsNotAbove", 0x10004u, 5, "five", ""},
    {"ThresholdWrapsToZero", 0x10000u, 1, "warning", ""},
    {"ThresholdZeroKeepsErrors", 0x10000u, 0, "error", "[0]> cam.cpp(1642):Error error\r\n"},
    {"ThresholdZeroExtended", 0xFFFFu, 65535, "top", "top\r\n"},
    {"ThresholdMaxNotAbove", 0xFFFFu, 65536, "over", ""},
    {"LowerThresholdDropsDebug", 2u, 3, "debug", ""},
    {"NewlineInsideMessage", {}, 3, "a\nb", "[0]> cam.cpp(1642):Debug a\r\nb\r\n"},
    {"OnlyNewlines", {}, -1, "\n\n", "\r\n\r\n\r\n"},
    {"EmptyMessage", {}, -1, "", "\r\n"},
    {"CarriageReturnKept", {}, -1, "a\rb", "a\rb\r\n"},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LogLineCases : public LogLineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLineCases, WritesExactBytes) {
  const LineCase& c = GetParam();
  if (c.threshold) {
    const std::uint32_t raw = *c.threshold;
    hl::LogSetLevel(raw);  // narrowed at the call, as from any 32-bit caller
  }
  hl::LogMessage(c.level, kFile, "GetQRXUVCDevCount", kLine, "%s", c.message);
  EXPECT_EQ(Bytes(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Log, LogLineCases, ::testing::ValuesIn(kLineCases), CaseName());

TEST_F(LogLineTest, FormatFollowsPrintfAndLineIsSigned) {
  hl::LogMessage(2, "x.cpp", "f", -7, "%d|%s|%04X|%%|%c", -12, "txt", 0xBEEFu, 'q');
  EXPECT_EQ(Bytes(), "[0]> x.cpp(-7):Info -12|txt|BEEF|%|q\r\n");
}

TEST_F(LogLineTest, NewlineInFormatBecomesCrLf) {
  hl::LogMessage(1, "x.cpp", "f", 3, "one\ntwo %d\n", 2);
  // The message's own final newline is not merged with the one the log adds, hence two line ends
  // after "two 2".
  EXPECT_EQ(Bytes(), "[0]> x.cpp(3):Warning one\r\ntwo 2\r\n\r\n");
}

TEST_F(LogLineTest, LinesFollowEachOther) {
  hl::LogMessage(3, kFile, "f", kLine, "first");
  hl::LogMessage(-1, kFile, "f", kLine, "second");
  EXPECT_EQ(Bytes(), kDebugPrefix + "first\r\nsecond\r\n");
}

TEST_F(LogLineTest, NullFormatWritesNothingAtAnyLevel) {
  const char* none = nullptr;
  // Lets levels 4 and 65535 past the threshold, so an empty file is due to the null format alone.
  hl::LogSetLevel(0xFFFF);
  for (hl::LogLevel level : {INT32_MIN, -1, 0, 3, 4, 65535}) hl::LogMessage(level, kFile, "f", kLine, none);
  EXPECT_EQ(Bytes(), "");
}

TEST_F(LogLineTest, NullFileNameGivesEmptyName) {
  hl::LogMessage(0, nullptr, nullptr, 9, "m");
  EXPECT_EQ(Bytes(), "[0]> (9):Error m\r\n");
}

// A composed line holds at most 10239 characters: an overlong one is cut there and keeps its "\n".
struct LongCase {
  const char* name;
  hl::LogLevel level;
  char fill;
  std::size_t count;  // message characters
  std::size_t kept;   // message characters in the file
};

// Must stay below kDebugPrefix and above kLongCases: within a file, globals are initialised in
// order of definition.
const std::size_t kPrefixLength = kDebugPrefix.size();
// The "\n" takes one of the 10239 characters, leaving 10238; the 25-character prefix brings that
// down to 10213. A newline counts once, before it becomes CR LF, so 10238 of them fit and fill
// 20476 bytes of the file.
const LongCase kLongCases[] = {
    {"FitsExactly", -1, 'x', 10238, 10238},
    {"OneTooMany", -1, 'x', 10239, 10238},
    {"FarTooLong", -1, 'x', 50000, 10238},
    {"PrefixCounts", 3, 'x', 20000, 10238 - kPrefixLength},
    {"PrefixedFitsExactly", 3, 'x', 10238 - kPrefixLength, 10238 - kPrefixLength},
    {"NewlinesFitExactly", -1, '\n', 10238, 10238},
    {"NewlinesCut", 3, '\n', 30000, 10238 - kPrefixLength},
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class LogLongLines : public LogLineTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LogLongLines, CutAtBufferKeepingNewline) {
  const LongCase& c = GetParam();
  const std::string message(c.count, c.fill);
  hl::LogMessage(c.level, kFile, "f", kLine, "%s", message.c_str());
  std::string expected = c.level == 3 ? kDebugPrefix : "";
  for (std::size_t i = 0; i < c.kept; ++i) expected += c.fill == '\n' ? std::string("\r\n") : std::string(1, c.fill);
  expected += "\r\n";
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both strings of ten thousand
  // characters or more.
  EXPECT_TRUE(bytes == expected);
}

INSTANTIATE_TEST_SUITE_P(Log, LogLongLines, ::testing::ValuesIn(kLongCases), CaseName());

}  // namespace
}  // namespace hltest
