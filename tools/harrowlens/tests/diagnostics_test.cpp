// The bridge diagnostics run as a process on the simulated cameras: what each prints, its JSON
// document, its wrong command lines, the file a dump leaves, and every request it sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/bridge.h"
#include "support/test_files.h"
#include "tool_run.h"

#if !defined(_WIN32)
#include <sys/wait.h>

#include <chrono>
#endif

namespace {

using nlohmann::json;
using namespace hltool;

// How the tool names the simulated cameras in its lines: by their node, or device path.
#if defined(_WIN32)
const std::string kPathA = "\\\\?\\sim#video1", kPathB = "\\\\?\\sim#video2", kPathFailing = "\\\\?\\sim#video0";
#else
// The number in a path is not the list position: camera 0 of the plain scenario sits at video2 and
// camera 1 at video4, while video0 belongs to the failing scenario's camera.
const std::string kPathA = "/sim/video2", kPathB = "/sim/video4", kPathFailing = "/sim/video0";
#endif
// The start that a text line about a camera carries. It ends in a colon and a space, so an
// expected line is this plus the finding, and a command that prints three lines repeats it three
// times.
const std::string kA = "camera 0 \"Bridge Camera A\" (" + kPathA + "): ";
const std::string kB = "camera 1 \"Bridge Camera B\" (" + kPathB + "): ";
const std::string kFailing = "camera 0 \"Failing Camera\" (" + kPathFailing + "): ";
// The nosensor scenario's camera is expected at the same path as the failing one, so the two are
// told apart by name.
const std::string kBare = "camera 0 \"Bridge Camera\" (" + kPathFailing + "): ";

// The argument is a whole line start such as kA, not a bare name. The two sensor bytes read low
// byte first: 0x56 0x33 is the id 0x3356, which is why the second probe is the one that accepts
// it.
std::string Info(const std::string& camera) {
  return camera + "bridge chip id 0x8A 0x33\n" + camera +
         "sensor id 0x56 0x33 at sensor address 0x0000: the second probe (0x3356 or 0x3256) accepts it\n" + camera +
         "control 7: 0x11 0x22 0x33 0x44\n";
}

// The failing scenario's camera answers nothing once attached: the first call that failed.
std::string Refused(const std::string& call, int count = 1) {
  // One failure is shown as it is; from two on the total is added, so a count of 6 ends in "; 6
  // calls failed in all". The text has the form that FailureWords gives to a status without an
  // errno; on Linux an errno would put its name and ", as " before the status.
  return "harrowlens: " + kFailing + call + " failed: the camera is not connected (ERROR_DEVICE_NOT_CONNECTED 0x8007048F)" +
         (count > 1 ? "; " + std::to_string(count) + " calls failed in all" : "") + "\n";
}

// Standard input of these runs must not be a terminal: there the tool asks instead, with other
// words and another exit code, as the terminal tests below expect.
std::string NotConfirmed(const std::string& command, const std::string& what) {
  return "harrowlens: " + command + " writes " + what + ": give --yes to go on (standard input is not a terminal)\n";
}

class DiagnosticTest : public ::testing::TestWithParam<TextCase> {};

// Both streams are compared whole, not searched, so one extra line or a stray warning fails the
// case just as a wrong value does.
TEST_P(DiagnosticTest, PrintsWhatTheCameraHolds) {
  const TextCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.code, c.code);
}

// A sensor write takes a 16-bit value and sends its low byte first: 0x0103 puts 0x03 at 0x3022 and
// 0x01 at 0x3023. At 0xFFFF the second address wraps to 0x0000, while a serial memory range that
// passes 0xFFFF is refused. Serial memory is printed 16 bytes a line, so 20 bytes from 0x10 give a
// second line at 0x0020 with four. GoogleTest needs the case names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, DiagnosticTest,
    ::testing::Values(
        TextCase{"Info", "--sim info", Info(kA), "", 0},
        TextCase{"InfoSecondCamera", "--sim --camera 1 info", Info(kB), "", 0},
        // A board without its image sensor: the I2C master ends each transfer in an error.
        TextCase{"InfoWithoutASensor", "--sim=nosensor info",
                 kBare + "bridge chip id 0x8A 0x33\n" + kBare +
                     "sensor id 0x00 0x00 at sensor address 0x0000 (the read ended in an I2C error): neither probe accepts it\n" +
                     kBare + "control 7: 0x11 0x22 0x33 0x44\n",
                 "", 0},
        TextCase{"SensorReadWithoutASensor", "--sim=nosensor sensor read 0x300A", "",
                 "harrowlens: " + kBare + "the sensor did not take the read of sensor register 0x300A (I2C status 0x03)\n", 1},
        TextCase{"SensorReadTwo", "--sim sensor read 0x300A --count 2", kA + "sensor 0x300A: 0x56 0x40\n", "", 0},
        TextCase{"SensorReadOne", "--sim sensor read 0x300B", kA + "sensor 0x300B: 0x40\n", "", 0},
        TextCase{"SensorWrite", "--sim --yes sensor write 0x3022 0x0103",
                 kA + "sensor 0x3022: wrote 0x03, and 0x01 to 0x3023\n", "", 0},
        TextCase{"SensorWriteAtTheLastAddress", "--sim --yes sensor write 0xFFFF 0x0102",
                 kA + "sensor 0xFFFF: wrote 0x02, and 0x01 to 0x0000\n", "", 0},
        TextCase{"EepromRead", "--sim eeprom read 0x10 --count 20",
                 kA + "serial memory 0x0010: 75 48 AF 82 E1 C4 DB 3E 1D 70 57 AA 89 EC C3 26\n" + kA +
                     "serial memory 0x0020: 05 18 7F 52\n",
                 "", 0},
        TextCase{"EepromReadLast", "--sim --camera 1 eeprom read 0xFFFF",
                 kB + "serial memory 0xFFFF: " + [] {
                   // Two hex digits and the closing null fit in the four chars. The value comes
                   // from the simulation's own formula, so the expectation follows if that
                   // memory's content is changed.
                   char text[4];
                   std::snprintf(text, sizeof text, "%02X", sim::SerialMemoryByte(0xFFFF));
                   return std::string(text);
                 }() + "\n",
                 "", 0},
        TextCase{"EepromWrite", "--sim eeprom write 0x10 1 0x02 255 --yes", kA + "serial memory 0x0010: wrote 0x01 0x02 0xFF\n",
                 "", 0},
        TextCase{"SerialRead", "--sim serial read 0xA0 0x10", kA + "serial device 0xA0 address 0x0010 = 0x75\n", "", 0},
        TextCase{"SerialWrite", "--sim --yes serial write 0xA0 0x10 0x55",
                 kA + "serial device 0xA0 address 0x0010: wrote 0x55\n", "", 0},
        TextCase{"ChannelRead", "--sim channel read 1 2 5", kA + "channel (0x02, 0x05) register 1 = 0x00\n", "", 0},
        TextCase{"ChannelWrite", "--sim --yes channel write 0x81 2 5 0x40", kA + "channel command 0x81 (0x02, 0x05): wrote 0x40\n",
                 "", 0},
        TextCase{"BlockWriteLong", "--sim --yes block write 0x10 1 2 3",
                 kA + "block of 3 bytes written at 0x0010 (long-block path)\n", "", 0},
        TextCase{"BlockWriteShort", "--sim --yes --camera 1 block write 0x10 1 2 3",
                 kB + "block of 3 bytes written at 0x0010 (short-block path)\n", "", 0},
        TextCase{"EepromWriteUnconfirmed", "--sim eeprom write 0x10 1", "",
                 NotConfirmed("eeprom write", "the serial memory (from which the camera may boot)"), 2},
        TextCase{"SensorWriteUnconfirmed", "--sim sensor write 0x3022 1", "", NotConfirmed("sensor write", "the image sensor's registers"), 2},
        TextCase{"SerialWriteUnconfirmed", "--sim serial write 0xA0 0 1", "",
                 NotConfirmed("serial write", "a device on the bridge's serial bus"), 2},
        TextCase{"ChannelWriteUnconfirmed", "--sim channel write 0x81 2 5 1", "", NotConfirmed("channel write", "a channel register"), 2},
        TextCase{"BlockWriteUnconfirmed", "--sim block write 0 1", "", NotConfirmed("block write", "memory through the block path"), 2},
        TextCase{"FailingInfo", "--sim=failing info", "", Refused("asking for register 0xB00A", 34), 1},
        TextCase{"FailingSensorRead", "--sim=failing sensor read 0x300A", "",
                 Refused("asking for register 0xB482", 6), 1},
        TextCase{"FailingEepromRead", "--sim=failing eeprom read 0 --count 4", "",
                 Refused("sending control 5"), 1},
        // The first byte that fails ends the write: nothing more goes out.
        TextCase{"FailingEepromWrite", "--sim=failing --yes eeprom write 0x10 1 2 3", "", Refused("sending control 5"), 1},
        TextCase{"FailingSerialRead", "--sim=failing serial read 0xA0 0", "",
                 Refused("asking for register 0xB067", 6), 1},
        TextCase{"FailingChannelRead", "--sim=failing channel read 1 2 5", "",
                 Refused("sending control 8"), 1},
        TextCase{"FailingBlockWrite", "--sim=failing --yes block write 0 1", "",
                 Refused("writing 0x21 to register 0x811E", 2), 1}),
    hltest::CaseName{});

// Groups such as "sensor" are asked as well as their subcommands. A group alone is a usage error
// with exit code 2, but with --help it must exit with 0. No --sim is given, so help may not depend
// on a simulated camera.
TEST(DiagnosticHelpTest, EveryCommandHasItsOwnHelp) {
  for (const char* command : {"info", "sensor", "sensor read", "sensor write", "eeprom", "eeprom read", "eeprom dump",
                              "eeprom write", "serial", "serial read", "serial write", "channel", "channel read",
                              "channel write", "block", "block write"}) {
    Outcome run = Harrowlens(std::string(command) + " --help");
    EXPECT_EQ(run.code, 0) << command;
    EXPECT_NE(run.out.find(std::string("Usage: harrowlens ") + command), std::string::npos) << command << "\n" << run.out;
  }
}

// The document is the complete expected output, so a field that the tool adds or drops fails the
// case until the table is changed too.
struct JsonCase {
  std::string name;
  std::string args;
  json document;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// case would be shown as raw bytes. It must stay in the namespace of its type.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

// The JSON library makes an object of a braced list when each element is a pair that begins with a
// string, and an array otherwise: this is an object, while {0x8A, 0x33} in the cases below is an
// array of two numbers.
const json kCameraA = {{"position", 0}, {"name", "Bridge Camera A"}, {"path", kPathA}};

class DiagnosticJsonTest : public ::testing::TestWithParam<JsonCase> {};

// Parsed values are compared, not text, so the order of keys, the spacing and the escaping of the
// backslashes in a Windows path do not matter.
TEST_P(DiagnosticJsonTest, PrintsOneDocument) {
  const JsonCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  // With false as the last argument a syntax error gives a discarded value instead of an
  // exception. The parser also rejects text after the first document, so this proves that standard
  // output holds exactly one.
  json document = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << run.out;
  EXPECT_EQ(document, c.document) << document.dump(2);
  EXPECT_EQ(run.code, 0) << run.err;
  ExpectDeclaredFields(document);
}

// The shape of "wrote" depends on the command: an array for sensor, eeprom and block writes, even
// for one byte, but a plain number for serial and channel writes. A sensor write of 0x03 lists
// {0x03, 0x00}, since the high byte goes out too.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, DiagnosticJsonTest,
    ::testing::Values(
        JsonCase{"Info", "--json --sim info",
                 {{"command", "info"}, {"camera", kCameraA}, {"chipId", {0x8A, 0x33}}, {"sensorId", {0x56, 0x33}}, {"sensorIdRead", true},
                  {"sensorKindA", false}, {"sensorKindB", true}, {"control7", {0x11, 0x22, 0x33, 0x44}}}},
        JsonCase{"SensorRead", "--json --sim sensor read 0x300A --count 2",
                 {{"command", "sensor read"}, {"camera", kCameraA}, {"i2cStatus", 2}, {"address", 0x300A}, {"bytes", {0x56, 0x40}}}},
        JsonCase{"EepromRead", "--json --sim eeprom read 0x10 --count 2",
                 {{"command", "eeprom read"}, {"camera", kCameraA}, {"address", 0x10}, {"bytes", {0x75, 0x48}}}},
        JsonCase{"SensorWrite", "--json --sim --yes sensor write 0x3022 0x03",
                 {{"command", "sensor write"}, {"camera", kCameraA}, {"i2cStatus", 2}, {"address", 0x3022}, {"wrote", {0x03, 0x00}}}},
        JsonCase{"EepromWrite", "--json --sim --yes eeprom write 0x10 0x75",
                 {{"command", "eeprom write"}, {"camera", kCameraA}, {"address", 0x10}, {"wrote", {0x75}}}},
        JsonCase{"SerialRead", "--json --sim serial read 0xA0 0x10",
                 {{"command", "serial read"}, {"camera", kCameraA}, {"device", 0xA0}, {"address", 0x10}, {"value", 0x75}}},
        JsonCase{"SerialWrite", "--json --sim --yes serial write 0xA0 0x10 0x75",
                 {{"command", "serial write"}, {"camera", kCameraA}, {"device", 0xA0}, {"address", 0x10}, {"wrote", 0x75}}},
        JsonCase{"ChannelRead", "--json --sim channel read 2 0x82 1",
                 {{"command", "channel read"}, {"camera", kCameraA}, {"register", 2}, {"p1", 0x82}, {"p2", 1}, {"value", 0}}},
        JsonCase{"ChannelWrite", "--json --sim --yes channel write 0x82 1 4 7",
                 {{"command", "channel write"}, {"camera", kCameraA}, {"commandByte", 0x82}, {"p1", 1}, {"p2", 4}, {"wrote", 7}}},
        JsonCase{"BlockWrite", "--json --sim --yes block write 0x20 9",
                 {{"command", "block write"}, {"camera", kCameraA}, {"address", 0x20}, {"wrote", {9}}, {"path", "long-block"}}}),
    hltest::CaseName{});

// The expected message is kept without the leading "harrowlens: " and the closing newline, which
// the test adds.
struct UsageCase {
  std::string name;
  std::string args;
  std::string err;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class DiagnosticUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Standard output must stay empty on a usage error, so that a script which reads it never takes an
// error for a result. Exit code 2 sets a wrong command line apart from a camera that failed, which
// gives 1.
TEST_P(DiagnosticUsageTest, SaysWhatToDoAndExitsWithTwo) {
  const UsageCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  EXPECT_EQ(run.err, "harrowlens: " + c.err + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.code, 2);
}

// The tail that number errors share. Range("1 to 4", "sensor read") gives "give 1 to 4, in decimal
// or as 0x hex; see 'harrowlens sensor read --help'".
std::string Range(const std::string& range, const std::string& help) {
  return "give " + range + ", in decimal or as 0x hex; see 'harrowlens " + help + " --help'";
}

// The write cases leave out --yes and still expect the message about the value, so arguments are
// checked before the confirmation is asked for. "A0" is refused although its characters are hex
// digits, because hex needs the 0x. Two bytes from 0xFFFF would need address 0x10000, one past the
// last.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, DiagnosticUsageTest,
    ::testing::Values(
        UsageCase{"SensorAlone", "--sim sensor",
                  "give 'sensor' one of: read or write; see 'harrowlens sensor --help'"},
        UsageCase{"EepromAlone", "--sim eeprom",
                  "give 'eeprom' one of: read, dump or write; see 'harrowlens eeprom --help'"},
        UsageCase{"ChannelAlone", "--sim channel",
                  "give 'channel' one of: read or write; see 'harrowlens channel --help'"},
        UsageCase{"SensorCountFive", "--sim sensor read 0x300A --count 5",
                  "--count '5' is out of range: " + Range("1 to 4", "sensor read")},
        UsageCase{"SensorValueTooWide", "--sim sensor write 0x3022 0x10000",
                  "VALUE '0x10000' is out of range: " + Range("0 to 0xFFFF", "sensor write")},
        UsageCase{"EepromPastTheEnd", "--sim eeprom read 0xFFFF --count 2",
                  "2 bytes from 0xFFFF pass the last address 0xFFFF: give fewer or start lower; see 'harrowlens eeprom read --help'"},
        UsageCase{"DumpTooLarge", "--sim eeprom dump x.bin --size 65537",
                  "--size '65537' is out of range: " + Range("1 to 65536", "eeprom dump")},
        UsageCase{"EepromByteTooLarge", "--sim eeprom write 0 1 256", "VALUE '256' is out of range: " + Range("0 to 0xFF", "eeprom write")},
        UsageCase{"SerialDeviceNotANumber", "--sim serial read A0 0",
                  "DEVICE 'A0' is not a number: " + Range("0 to 0xFF", "serial read")},
        UsageCase{"ChannelRegisterFour", "--sim channel read 4 2 5", "N '4' is out of range: " + Range("1 to 3", "channel read")},
        UsageCase{"BlockOf33", "--sim block write 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33",
                  "give at most 32 bytes; see 'harrowlens block write --help'"},
        UsageCase{"BlockWithoutBytes", "--sim block write 0x10", "BYTES is required; see 'harrowlens block write --help'"}),
    hltest::CaseName{});

// The edges of what a command takes: the most bytes and the last address are taken, one more
// is a usage error. The whole memory is dumped from the failing camera, so that its first byte
// ends it: exit 1 says the size was taken.
struct EdgeCase {
  // The cases below use three codes: 0 when the arguments were taken and the command succeeded, 2
  // when they were refused, and 1 when they were taken but the camera then failed.
  std::string name;
  std::string args;
  int code;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class EdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeTest, TakesTheMostAndNoMore) {
  const RemovedAtEnd removeDump{hltest::UniqueTempPath("dump")};
  // Arguments without the word FILE pass through unchanged. The path serves as a replacement
  // format here, in which "$" has a meaning of its own, so it must not contain one.
  std::string args = std::regex_replace(GetParam().args, std::regex("FILE"), removeDump.path);
  Outcome run = Harrowlens(args);
  EXPECT_EQ(run.code, GetParam().code) << run.err;
}

// Each number has a space before it, so the result can follow an address directly: Bytes(3) is " 0
// 1 2". The remainder keeps every number within a byte: the last of Bytes(257) is 0, so that
// command is refused for its count and not for a value of 256.
std::string Bytes(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += " " + std::to_string(i % 256);
  return words;
}

// The ranges are chosen to touch the last address exactly. 256 bytes from 0xFF00 end at 0xFFFF and
// are taken; from 0xFF01 they would end at 0x10000. In the same way 32 bytes from 0xFFE0 fit and
// from 0xFFE1 do not.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, EdgeTest,
    ::testing::Values(EdgeCase{"EepromReadOfTheMost", "--sim eeprom read 0xFF00 --count 256", 0},
                      EdgeCase{"EepromReadOfOneMore", "--sim eeprom read 0 --count 257", 2},
                      EdgeCase{"EepromReadPastTheEnd", "--sim eeprom read 0xFF01 --count 256", 2},
                      EdgeCase{"EepromWriteOfTheMost", "--sim --yes eeprom write 0xFF00" + Bytes(256), 0},
                      EdgeCase{"EepromWriteOfOneMore", "--sim --yes eeprom write 0" + Bytes(257), 2},
                      EdgeCase{"EepromWriteAtTheLastAddress", "--sim --yes eeprom write 0xFFFF 7", 0},
                      EdgeCase{"EepromWritePastTheEnd", "--sim --yes eeprom write 0xFFFF 7 8", 2},
                      EdgeCase{"DumpOfTheWholeMemory", "--sim=failing eeprom dump FILE --size 65536", 1},
                      EdgeCase{"BlockOfTheMost", "--sim --yes block write 0xFFE0" + Bytes(32), 0},
                      EdgeCase{"BlockPastTheEnd", "--sim --yes block write 0xFFE1" + Bytes(32), 2},
                      EdgeCase{"SensorReadOfTheMost", "--sim sensor read 0x300A --count 4", 0}),
    hltest::CaseName{});

// --- eeprom dump ------------------------------------------------------------------------------

std::string Expected(std::uint32_t size) {
  // The content that a dump of size bytes from address 0 must have. The counter is wider than an
  // address so that the loop can end at 65536; a larger size would wrap in the cast and repeat the
  // memory from its start.
  std::string bytes;
  for (std::uint32_t a = 0; a < size; ++a) bytes += static_cast<char>(sim::SerialMemoryByte(static_cast<std::uint16_t>(a)));
  return bytes;
}

// Whether a dump's temporary file (".NAME.harrowlens-PID") was left beside file.
bool TemporaryBeside(const std::string& file) {
  // The folder must exist and the path must name it, since the directory iterator throws
  // otherwise. The process id at the end of the temporary name is not known here, so the name is
  // matched by its beginning: rfind with position 0 tests for a prefix.
  std::filesystem::path path(file);
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    if (entry.path().filename().string().rfind("." + path.filename().string() + ".harrowlens-", 0) == 0) return true;
  return false;
}

// Size 256 is run without --size and so checks the default. Size 1 is the smallest the option
// takes, and 4096 is well beyond the default.
TEST(EepromDumpTest, WritesExactlyTheBytesTheMemoryHolds) {
  for (std::uint32_t size : {256u, 1u, 4096u}) {
    std::string file = hltest::UniqueTempPath("dump");
    const RemovedAtEnd removeFile{file};
    std::string args = "--sim eeprom dump " + file + (size == 256 ? "" : " --size " + std::to_string(size));
    Outcome run = Harrowlens(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";
    char last[8];
    // The last address is one less than the size: 256 gives 0x00FF, 1 gives 0x0000. Six characters
    // and the null fit in the buffer as long as the size is from 1 to 65536.
    std::snprintf(last, sizeof last, "0x%04X", size - 1);
    EXPECT_EQ(run.out, kA + "serial memory 0x0000 to " + std::string(last) + " (" + std::to_string(size) +
                           " bytes) written to " + file + "\n");
    EXPECT_EQ(hltest::FileBytes(file), Expected(size)) << size;
    EXPECT_FALSE(TemporaryBeside(file)) << "the temporary file was left beside it";
  }
}

TEST(EepromDumpTest, JsonNamesTheFileAndItsSize) {
  std::string file = hltest::UniqueTempPath("dump");
  const RemovedAtEnd removeFile{file};
  Outcome run = Harrowlens("--json --sim eeprom dump " + file + " --size 16");
  // A discarded value equals no document, so output that is not JSON fails the comparison below
  // without an exception.
  json document = json::parse(run.out, nullptr, false);
  // The parentheses round the expected object are needed: the preprocessor does not count braces,
  // and would split the macro's arguments at the commas inside.
  EXPECT_EQ(document, (json{{"command", "eeprom dump"}, {"camera", kCameraA}, {"file", file}, {"size", 16}})) << run.out;
  ExpectDeclaredFields(document);
  EXPECT_EQ(hltest::FileBytes(file), Expected(16));
}

TEST(EepromDumpTest, AFailedDumpLeavesTheFileAsItWasAndNothingBesideIt) {
  std::string file = hltest::UniqueTempPath("kept");
  const RemovedAtEnd removeFile{file};
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool starts. The tool must therefore find "before" on disk, and the check below can
  // tell an untouched file from one that was emptied.
  std::ofstream(file, std::ios::binary) << "before";
  Outcome run = Harrowlens("--sim=failing eeprom dump " + file);
  EXPECT_EQ(run.code, 1);
  // The message has no total, so exactly one call failed: the dump ends at its first byte and does
  // not try the other 255.
  EXPECT_EQ(run.err, Refused("sending control 5"));
  EXPECT_EQ(hltest::FileBytes(file), "before");
  EXPECT_FALSE(TemporaryBeside(file));
}

TEST(EepromDumpTest, AFolderThatCannotBeWrittenIsAUsageErrorBeforeAnyMemoryRead) {
  // The folder is missing under a unique name, so it cannot exist by chance. --trace is what gives
  // the next check its meaning: a memory read would then show up as MemReadA0 on standard error.
  Outcome run = Harrowlens("--sim --trace eeprom dump " + hltest::UniqueTempPath("missing") + "/no/such/folder/x.bin");
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err.find("MemReadA0"), std::string::npos);
  EXPECT_NE(run.err.find("FILE: cannot write to '"), std::string::npos) << run.err;
}

// --- --trace: every request of each command -------------------------------------------------------

void Append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }

// A SET of a four-byte block on selector, then the length query and the GET that answers reply.
Lines BlockRead(unsigned selector, const std::string& sent, const std::string& reply) {
  // The length query and the GET share this text; the SET differs from it in its flags, which end
  // in 2 instead of 1. ERROR_MORE_DATA is the normal answer to the length query and not a failure.
  // For the serial memory the four bytes are command, low address, high address and data: "A0 10
  // 00 00" asks for address 0x0010, and the reply carries 75 in the last place.
  std::string at = "primary selector " + std::to_string(selector) + " flags 0x10000001 node 2";
  return {"SET primary selector " + std::to_string(selector) + " flags 0x10000002 node 2 data " + sent + " -> " + kOk,
          "LENGTH " + at + " -> 4 bytes ERROR_MORE_DATA (0x800700EA)", "GET " + at + " buffer 4 -> data " + reply + " " + kOk};
}

// The defaults fit camera 0. The short-block path of camera 1 passes "alternate" and node 5
// instead.
std::string Set(unsigned selector, const std::string& data, const std::string& set = "primary", unsigned node = 2) {
  return "SET " + set + " selector " + std::to_string(selector) + " flags 0x10000002 node " + std::to_string(node) + " data " +
         data + " -> " + kOk;
}

// Fills a block up to its fixed length. Three data bytes after a four-byte header take 29 zeros
// and one byte takes 31, so the long-path block is 36 bytes either way.
std::string Zeros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " 00";
  return text;
}

// The I2C master's read of the two id bytes at sensor address 0, as the identity probes make it.
Lines SensorIdRead(unsigned control) {
  // The argument is what 0xB482 holds before the read. The tool writes it back with bit 0x80 set,
  // so the first read finds 0x00 and writes 0x80, and later ones must be given 0x80.
  Lines out = Read(0xB482, control);
  for (auto [address, value] : {std::pair{0xB482u, control | 0x80}, {0xB446u, 0u}, {0xB447u, 0u}, {0xB438u, 2u}, {0xB444u, 2u}})
    out.push_back(Write(address, value));
  // The two data bytes are fetched before 0xB450, the last request of the transfer. Its 0x02 is
  // the value that the JSON cases show as i2cStatus.
  Append(out, Read(0xB44C, 0x56));
  Append(out, Read(0xB44D, 0x33));
  Append(out, Read(0xB450, 0x02));
  return out;
}

// One serial-engine transfer of device byte device at address 0x0010, 0xB067 holding 0x00.
Lines SerialFrame(unsigned device, bool write) {
  // 0xB067 is set to 0x01 for the transfer and gets its earlier 0x00 back at the end. The address
  // 0x0010 is split into 0x00 for 0xB403 and 0x10 for 0xB402. The caller passes the device byte as
  // it goes out, which for a write is one higher than on the command line: 0xA0 becomes 0xA1.
  Lines out = Read(0xB067, 0x00);
  out.push_back(Write(0xB067, 0x01));
  Append(out, Read(0xB482, 0x00));
  out.push_back(Write(0xB482, 0x00));
  Append(out, Read(0xB407, 0x02));
  out.push_back(Write(0xB408, 0x00));
  Append(out, Read(0xB420, 0x00));
  for (auto [address, value] : {std::pair{0xB403u, 0x00u}, {0xB402u, 0x10u}, {0xB422u, device}}) out.push_back(Write(address, value));
  // The data byte must be in place before the writes to 0xB400, 0xB401 and 0xB409 that follow;
  // apart from the device byte, this is the one request that a write has and a read lacks.
  if (write) out.push_back(Write(0xB40B, 0x55));
  for (auto [address, value] : {std::pair{0xB400u, 1u}, {0xB401u, 0u}, {0xB409u, 1u}}) out.push_back(Write(address, value));
  Append(out, Read(0xB407, 0x02));
  // The restoring write comes before the result is fetched from 0xB40A, so a read still ends with
  // one more register request.
  out.push_back(Write(0xB067, 0x00));
  if (!write) Append(out, Read(0xB40A, 0x75));
  return out;
}

// The arguments leave out --sim, --trace and --yes, which the test puts before them.
struct TraceCase {
  std::string name;
  std::string args;
  Lines requests;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class DiagnosticTraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(DiagnosticTraceTest, SendsEachRequestInOrder) {
  const TraceCase& c = GetParam();
  std::string args = c.args;
  std::string file = hltest::UniqueTempPath("dump");
  const RemovedAtEnd removeFile{file};
  // A dump needs a path of its own for each run, so the table holds the word FILE and the four
  // letters are replaced here.
  if (std::size_t at = args.find("FILE"); at != std::string::npos) args.replace(at, 4, file);
  Outcome run = Harrowlens("--sim --trace --yes " + args);
  ASSERT_EQ(run.code, 0) << run.err;
  // The trace is on standard error. The lists must be equal in length and order, so a request that
  // is missing, repeated or moved fails the case, even if the command prints the right result.
  EXPECT_EQ(CommandRequests(run.err), c.requests);
}

// The chip id and sensor id are read three times over: once to be printed and once by each of the
// two probes. The first round leaves 0x80 in 0xB482, which is why the probes' rounds start from
// that value.
Lines InfoRequests() {
  Lines out = Read(0xB00A, 0x8A);
  Append(out, Read(0xB00B, 0x33));
  Append(out, SensorIdRead(0x00));
  for (int probe = 0; probe < 2; ++probe) {
    Append(out, Read(0xB00A, 0x8A));
    Append(out, Read(0xB00B, 0x33));
    Append(out, SensorIdRead(0x80));
  }
  // Control 7 is read without a SET before it, so BlockRead, which begins with one, does not fit
  // here.
  out.push_back("LENGTH primary selector 7 flags 0x10000001 node 2 -> 4 bytes ERROR_MORE_DATA (0x800700EA)");
  out.push_back("GET primary selector 7 flags 0x10000001 node 2 buffer 4 -> data 11 22 33 44 " + kOk);
  return out;
}

// Unlike the id read, this one reads 0xB482 but does not write it. The address goes out low byte
// first: 0x300A puts 0x0A in 0xB446 and 0x30 in 0xB447.
Lines SensorReadRequests() {
  Lines out = Read(0xB482, 0x00);
  for (auto [address, value] : {std::pair{0xB446u, 0x0Au}, {0xB447u, 0x30u}, {0xB438u, 2u}, {0xB444u, 2u}})
    out.push_back(Write(address, value));
  Append(out, Read(0xB44C, 0x56));
  Append(out, Read(0xB44D, 0x40));
  Append(out, Read(0xB450, 0x02));
  return out;
}

// Differs from a read in two ways: the value's bytes go to 0xB440 and 0xB441 first, and 0xB444
// then gets 1 where a read writes 2. The value 3 is sent as 0x03 and 0x00.
Lines SensorWriteRequests() {
  Lines out = Read(0xB482, 0x00);
  for (auto [address, value] : {std::pair{0xB446u, 0x22u}, {0xB447u, 0x30u}, {0xB438u, 2u}, {0xB440u, 0x03u}, {0xB441u, 0x00u},
                                {0xB444u, 1u}})
    out.push_back(Write(address, value));
  Append(out, Read(0xB450, 0x02));
  return out;
}

Lines Concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) Append(out, part);
  return out;
}

// Reads and dumps of the serial memory make one full block exchange for each byte, in rising
// address order. --setup adds a single write, to 0x810E, between the two register writes of the
// long path. The short path sends no register writes, but three blocks.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, DiagnosticTraceTest,
    ::testing::Values(
        TraceCase{"Info", "info", InfoRequests()},
        TraceCase{"SensorRead", "sensor read 0x300A --count 2", SensorReadRequests()},
        TraceCase{"SensorWrite", "sensor write 0x3022 3", SensorWriteRequests()},
        TraceCase{"EepromRead", "eeprom read 0x10 --count 2",
                  Concat({BlockRead(5, "A0 10 00 00", "A0 10 00 75"), BlockRead(5, "A0 11 00 00", "A0 11 00 48")})},
        TraceCase{"EepromWrite", "eeprom write 0x10 1 2", {Set(5, "A1 10 00 01"), Set(5, "A1 11 00 02")}},
        TraceCase{"EepromDump", "eeprom dump FILE --size 2",
                  Concat({BlockRead(5, "A0 00 00 00", "A0 00 00 A5"), BlockRead(5, "A0 01 00 00", "A0 01 00 B8")})},
        TraceCase{"SerialRead", "serial read 0xA0 0x10", SerialFrame(0xA0, false)},
        TraceCase{"SerialWrite", "serial write 0xA0 0x10 0x55", SerialFrame(0xA1, true)},
        TraceCase{"ChannelRead", "channel read 1 2 5", BlockRead(8, "01 02 05 00", "01 02 05 00")},
        TraceCase{"ChannelWrite", "channel write 0x81 2 5 0x40", {Set(8, "81 02 05 40")}},
        TraceCase{"BlockWriteLongPath", "block write 0x10 1 2 3",
                  {Write(0x810F, 0x24), Write(0xB067, 0x01), Set(24, "A1 10 00 03 01 02 03" + Zeros(29))}},
        TraceCase{"BlockWriteLongPathWithSetup", "block write 0x1234 7 --setup",
                  {Write(0x810F, 0x24), Write(0x810E, 0x04), Write(0xB067, 0x01), Set(24, "A1 34 12 01 07" + Zeros(31))}},
        TraceCase{"BlockWriteShortPath", "--camera 1 block write 0x10 1 2 3",
                  {Set(4, "20 1E 81 21", "alternate", 5), Set(23, "20 01 02 03" + Zeros(29), "alternate", 5),
                   Set(24, "10 00 00 20", "alternate", 5)}}),
    hltest::CaseName{});

#if !defined(_WIN32)
// --- on a terminal (script(1) gives the tool one) ---------------------------------------------

// The tool on a terminal that answer is typed into; what the terminal showed, CR LF as LF.
Outcome OnTerminal(const std::string& args, const std::string& answer) {
  // The answer goes through the shell's printf, so a newline is written as backslash and n, and
  // percent signs and single quotes must not occur. An empty answer means that the input ends at
  // once. Both of the tool's streams arrive in out, since both are the terminal; err stays empty.
  std::string out = hltest::UniqueTempPath("terminal");
  const RemovedAtEnd removeOut{out};
  std::string command = "printf '" + answer + "' | script -qec '" HARROWLENS_PATH " " + args + "' /dev/null >" + out;
  int status = std::system(command.c_str());
  Outcome run;
  // A pipeline has the status of its last command, here script, which -e makes return the tool's
  // own exit code. The -1 stands for a shell that did not exit normally and matches no expected
  // code.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = WithoutCarriageReturns(hltest::FileBytes(out));
  return run;
}

// The question names the camera and every byte, and where they go.
const std::string kAsked = "harrowlens: eeprom write will write, on camera 0 \"Bridge Camera A\" (" + kPathA +
                           "), 0x01 0x02 to the serial memory at 0x0010 to 0x0011, from which the camera may boot; a "
                           "wrong write can leave the camera unusable. Go on? [y/N] ";

TEST(EepromDumpTest, ASignalStopsADumpAndLeavesNoFile) {
  std::string file = hltest::UniqueTempPath("stopped");
  const RemovedAtEnd removeFile{file};
  std::string code = hltest::UniqueTempPath("code");
  const RemovedAtEnd removeCode{code};
  // SIGTERM, since a shell starts a background command with SIGINT ignored. A whole memory
  // takes a tenth of a second here (seconds under the sanitizers): the signal comes before its end.
  std::string command = "(" HARROWLENS_PATH " --sim eeprom dump " + file + " --size 65536 </dev/null >/dev/null 2>&1 & p=$!; "
                        "sleep 0.02; kill -TERM $p; wait $p; echo $? >" + code + ")";
  // The last command of the subshell is the echo, so this checks that the shell ran through, not
  // how the tool ended; that is in the code file.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // A shell reports a process ended by a signal as 128 plus its number: SIGTERM is 15, hence 143.
  // A dump that finished before the signal would give 0 here.
  EXPECT_EQ(hltest::FileBytes(code), "143\n");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(TemporaryBeside(file));
}

TEST(TerminalTest, AWriteGoesOnOnlyWhenTheUserSaysYes) {
  for (const char* answer : {"y", "Y"}) {
    Outcome yes = OnTerminal("--sim eeprom write 0x10 1 2", std::string(answer) + "\\n");
    EXPECT_EQ(yes.code, 0) << answer;
    // The terminal echoes the typed line when it arrives, which may be before or after the
    // question is printed.
    const std::string echo = answer + std::string("\n"), wrote = kA + "serial memory 0x0010: wrote 0x01 0x02\n";
    // The whole output is compared, in either order of echo and question, so nothing else may be
    // printed between the question and the result.
    EXPECT_TRUE(yes.out == echo + kAsked + wrote || yes.out == kAsked + echo + wrote) << yes.out;
  }
  // Declining exits 1; the camera was enumerated to name it, then neither attached nor written.
  for (const char* answer : {"n\\n", "\\n", ""}) {
    // An "n", an empty line and the end of input all count as no. --trace is on so that an attach
    // or a memory write would be visible; its lines are also why the output is searched here and
    // not compared whole.
    Outcome no = OnTerminal("--sim --trace eeprom write 0x10 1 2", answer);
    EXPECT_EQ(no.code, 1) << answer;
    EXPECT_NE(no.out.find(kAsked), std::string::npos) << no.out;
    EXPECT_NE(no.out.find("harrowlens: not confirmed: nothing was written\n"), std::string::npos) << no.out;
    EXPECT_EQ(no.out.find("trace  AttachUVCDeviceByIndex"), std::string::npos) << no.out;
    EXPECT_EQ(no.out.find("MemWriteA0"), std::string::npos) << no.out;
  }
}

// Ctrl+C typed at the question (the terminal's ^C, which it turns into SIGINT) ends the tool at
// once with 130; nothing is written.
TEST(TerminalTest, CtrlCAtTheQuestionEndsAtOnce) {
  std::string out = hltest::UniqueTempPath("terminal");
  const RemovedAtEnd removeOut{out};
  // The typing side waits for the question, types ^C, and keeps the terminal open up to 5 s
  // more for the tool to end, so that only the tool's own end ends the run sooner.
  std::string command = "{ for i in $(seq 250); do grep -q 'Go on' " + out + " && break; sleep 0.02; done; printf '\\003'; "
                        "for i in $(seq 250); do grep -q 'written' " + out + " && break; sleep 0.02; done; } 2>/dev/null | "
                        "timeout 10 script -qec '" HARROWLENS_PATH " --sim eeprom write 0x10 1 2' /dev/null >" + out;
  // The steady clock cannot jump when the system time is set, so the limit below measures real
  // waiting.
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string shown = WithoutCarriageReturns(hltest::FileBytes(out));
  // 130 is 128 plus 2, the number of SIGINT. If the tool hung until the ten-second limit, timeout
  // would return 124 instead.
  EXPECT_EQ(WEXITSTATUS(status), 130) << shown;
  EXPECT_LT(seconds, 5) << "script waited for the end of its input: the tool was still asking";
  EXPECT_NE(shown.find(kAsked + "^C\nharrowlens: stopped at the question: nothing was written\n"), std::string::npos) << shown;
  // The message for a stopped question says "written", while a completed write says "wrote", so
  // this word shows up only if bytes went out.
  EXPECT_EQ(shown.find("wrote"), std::string::npos) << shown;
}

TEST(TerminalTest, ADumpShowsItsProgressAndStillWritesTheBytes) {
  std::string file = hltest::UniqueTempPath("bar");
  const RemovedAtEnd removeFile{file};
  // No answer is needed, since a dump asks no question.
  Outcome run = OnTerminal("--sim eeprom dump " + file + " --size 128", "");
  EXPECT_EQ(run.code, 0);
  std::string full = "[" + std::string(40, '#') + "] 128 of 128 bytes\n";
  // The bar is 40 characters wide, so 64 of 128 bytes fill 20. The two states follow each other
  // directly because the carriage return between them was removed. Only the beginning is compared,
  // as the line that reports the written file comes after it.
  EXPECT_EQ(run.out.rfind("[" + std::string(20, '#') + std::string(20, ' ') + "] 64 of 128 bytes" + full, 0), 0u) << run.out;
  EXPECT_EQ(hltest::FileBytes(file), Expected(128));
}
#endif

}  // namespace
