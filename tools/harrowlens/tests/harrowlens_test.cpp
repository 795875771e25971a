// harrowlens run as a process on the simulated cameras: standard output, standard error and the
// exit code of every command, the JSON documents parsed, wrong command lines, and the requests
// that --trace shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <sys/wait.h>
#endif

namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

struct Outcome {
  std::string out;
  std::string err;
  int code = -1;
};

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

#if defined(_WIN32)
// Starts the tool without a shell (under Wine a shell is one more slow process start), its
// standard output and error going to the files: the test's own are pointed there for the
// spawn, and the child inherits them.
int Spawn(const std::string& args, const std::string& out, const std::string& err) {
  std::string tool = "Z:" HARROWLENS_PATH;
  for (char& c : tool)
    if (c == '/') c = '\\';
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string word; in >> word;) words.push_back(word);
  std::vector<const char*> argv{tool.c_str()};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = _dup(1);
  int savedErr = _dup(2);
  int outFile = _open(out.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  int errFile = _open(err.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  _dup2(outFile, 1);
  _dup2(errFile, 2);
  _close(outFile);
  _close(errFile);
  intptr_t code = _spawnv(_P_WAIT, tool.c_str(), argv.data());
  _dup2(savedOut, 1);
  _dup2(savedErr, 2);
  _close(savedOut);
  _close(savedErr);
  return static_cast<int>(code);
}
#else
int Spawn(const std::string& args, const std::string& out, const std::string& err) {
  std::string command = HARROWLENS_PATH " " + args + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Runs the tool with args (words without quoting) and collects what it printed. A Windows
// program's text output has CR LF line ends; they are compared as LF.
Outcome Harrowlens(const std::string& args) {
  std::string out = hltest::UniqueTempPath("out");
  std::string err = hltest::UniqueTempPath("err");
  Outcome run;
  run.code = Spawn(args, out, err);
  run.out = WithoutCarriageReturns(hltest::FileBytes(out));
  run.err = WithoutCarriageReturns(hltest::FileBytes(err));
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Clock times and durations vary from run to run.
std::string Masked(const std::string& text) {
  static const std::regex clock("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}");
  static const std::regex micros(" [0-9]+ us\n");
  return std::regex_replace(std::regex_replace(text, clock, "HH:MM:SS.mmm"), micros, "\n");
}

// --- every command's text output ------------------------------------------------------------

struct TextCase {
  std::string name;
  std::string args;
  std::string out;
  std::string err;
  int code;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

const char kList[] =
    "2 cameras\n"
    "camera 0: \"Bridge Camera A\" (decorated \"Bridge Camera A$PortID002\"), extension node 2, primary property set\n"
    "camera 1: \"Bridge Camera B\" (decorated \"Bridge Camera B$PortID005\"), extension node 5, alternate property set\n"
    "not listed: device 0 \"Plain USB Webcam\": no control interface (logged \"1 11   fails\", \"InitControlForDeviceEx fails\")\n";

const char kRefusedFirst[] =
    "harrowlens: camera 0 refused 1 request(s), the first: KsProperty SET primary selector 4 flags 0x10000002 node 2 data ";
const char kRefusedAdvice[] = " -> ERROR_DEVICE_NOT_CONNECTED (0x8007048F); check that it is still connected, then run 'harrowlens list'\n";

std::string Refused(const std::string& block) { return kRefusedFirst + block + kRefusedAdvice; }

class CommandTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CommandTest, PrintsItsResultAndExits) {
  const TextCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  EXPECT_EQ(Masked(run.out), c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        TextCase{"List", "--sim list", kList, "", 0},
        TextCase{"ListAfterTheCommand", "list --sim=default", kList, "", 0},
        TextCase{"ListOneCamera", "--sim=button list",
                 "1 camera\ncamera 0: \"Button Camera\" (decorated \"Button Camera$PortID002\"), extension node 2, "
                 "primary property set\n",
                 "", 0},
        TextCase{"ListNone", "--sim=none list", "0 cameras\nenumeration: the library logged \"CreateClassEnumerator fails\"\n",
                 "harrowlens: no camera found: the scenario 'none' has none; try --sim=default\n", 3},
        TextCase{"SnapSet", "--sim snap", "camera 0: snapshot latch set (1), now cleared\n", "", 0},
        TextCase{"SnapClear", "--sim --camera 1 snap", "camera 1: snapshot latch clear (0)\n", "", 0},
        TextCase{"GpioSnapshotLatch", "--sim gpio",
                 "camera 0: GPIO status 1: snapshot latch set, GPIO latch clear (set latches now cleared)\n", "", 0},
        TextCase{"GpioGpioLatch", "--sim gpio --camera 1",
                 "camera 1: GPIO status 4: snapshot latch clear, GPIO latch set (set latches now cleared)\n", "", 0},
        TextCase{"GpioNothingSet", "--sim=button gpio",
                 "camera 0: GPIO status 0: snapshot latch clear, GPIO latch clear\n", "", 0},
        TextCase{"Gpio9High", "--sim gpio9 high", "camera 0: GPIO9 driven high\n", "", 0},
        TextCase{"Gpio9One", "--sim gpio9 1", "camera 0: GPIO9 driven high\n", "", 0},
        TextCase{"Gpio9Low", "--sim gpio9 low", "camera 0: GPIO9 driven low\n", "", 0},
        TextCase{"Gpio9Zero", "--sim --camera 1 gpio9 0", "camera 1: GPIO9 driven low\n", "", 0},
        TextCase{"AfSingle", "--sim af single", "camera 0: autofocus set to single (mode 1)\n", "", 0},
        TextCase{"AfOne", "--sim af 1", "camera 0: autofocus set to single (mode 1)\n", "", 0},
        TextCase{"AfContinuous", "--sim af continuous", "camera 0: autofocus set to continuous (mode 2)\n", "", 0},
        TextCase{"AfTwo", "--sim af 2", "camera 0: autofocus set to continuous (mode 2)\n", "", 0},
        TextCase{"AfTrigger", "--sim af trigger", "camera 0: autofocus triggered\n", "", 0},
        TextCase{"RegReadHex", "--sim reg read 0x8107", "camera 0: register 0x8107 = 0x01\n", "", 0},
        TextCase{"RegReadDecimal", "--sim reg read 33031", "camera 0: register 0x8107 = 0x01\n", "", 0},
        TextCase{"RegReadLowerCaseHex", "--sim reg read 0x810f", "camera 0: register 0x810F = 0x24\n", "", 0},
        TextCase{"RegReadSecondCamera", "--sim --camera 1 reg read 0x8107", "camera 1: register 0x8107 = 0x04\n", "", 0},
        TextCase{"RegReadHighest", "--sim reg read 0xFFFF", "camera 0: register 0xFFFF = 0x00\n", "", 0},
        TextCase{"RegWrite", "--sim reg write 0xB03D 0x22", "camera 0: register 0xB03D: wrote 0x22, read back 0x22\n", "", 0},
        TextCase{"RegWriteDecimal", "--sim reg write 45117 255", "camera 0: register 0xB03D: wrote 0xFF, read back 0xFF\n", "", 0},
        TextCase{"WatchLatchAlreadySet", "--sim watch --count 1",
                 "watching camera 0 every 100 ms; Ctrl+C stops\nHH:MM:SS.mmm camera 0: snapshot button pressed\n", "", 0},
        TextCase{"WatchGpioLatch", "--sim --camera 1 watch --count 1 --interval 10",
                 "watching camera 1 every 10 ms; Ctrl+C stops\nHH:MM:SS.mmm camera 1: GPIO latch set\n", "", 0},
        TextCase{"NoCameraAtPosition", "--sim --camera 5 gpio", "",
                 "harrowlens: no camera at position 5: 2 found; choose --camera from 0 to 1\n", 3},
        TextCase{"NoCameraInScenario", "--sim=none snap", "",
                 "harrowlens: no camera found: the scenario 'none' has none; try --sim=default\n", 3},
        TextCase{"FailingList", "--sim=failing list",
                 "1 camera\ncamera 0: \"Failing Camera\" (decorated \"Failing Camera$PortID002\"), extension node 2, "
                 "primary property set\n"
                 "not listed: device 1 \"Camera Without Unit\": no extension node (logged \"GUID   fails\", \"no qrx\")\n"
                 "not listed: device 2 \"Silent Camera\": no answer to the probe (logged \"no qrx\")\n",
                 "", 0},
        TextCase{"FailingSnap", "--sim=failing snap", "", Refused("00 07 81 00"), 1},
        TextCase{"FailingGpio", "--sim=failing gpio", "", Refused("00 07 81 00"), 1},
        TextCase{"FailingGpio9", "--sim=failing gpio9 high", "", Refused("20 3D B0 22"), 1},
        TextCase{"FailingAf", "--sim=failing af single", "",
                 "harrowlens: camera 0 refused 28 request(s), the first: KsProperty SET primary selector 4 flags "
                 "0x10000002 node 2 data 00 82 B4 00" + std::string(kRefusedAdvice),
                 1},
        TextCase{"FailingAfTrigger", "--sim=failing af trigger", "",
                 "harrowlens: camera 0 refused 7 request(s), the first: KsProperty SET primary selector 4 flags "
                 "0x10000002 node 2 data 00 82 B4 00" + std::string(kRefusedAdvice),
                 1},
        TextCase{"FailingRegRead", "--sim=failing reg read 0", "", Refused("00 00 00 00"), 1},
        TextCase{"FailingRegWrite", "--sim=failing reg write 0xB03D 0x20", "",
                 "harrowlens: camera 0 refused 2 request(s), the first: KsProperty SET primary selector 4 flags "
                 "0x10000002 node 2 data 20 3D B0 20" + std::string(kRefusedAdvice),
                 1},
        TextCase{"FailingWatch", "--sim=failing watch", "watching camera 0 every 100 ms; Ctrl+C stops\n",
                 Refused("00 07 81 00"), 1},
        TextCase{"Version", "--version", "harrowlens " HARROWLENS_VERSION "\n", "", 0}),
    hltest::CaseName{});

TEST(HelpTest, EveryCommandHasItsOwnHelp) {
  for (const char* command : {"", "list", "snap", "gpio", "gpio9", "af", "watch", "reg", "reg read", "reg write"}) {
    Outcome run = Harrowlens(std::string(command) + " --help");
    EXPECT_EQ(run.code, 0) << command;
    EXPECT_EQ(run.err, "") << command;
    std::string usage = std::string("Usage: harrowlens") + (*command ? " " : "") + command;
    EXPECT_NE(run.out.find(usage), std::string::npos) << command << "\n" << run.out;
  }
}

// --- --json ---------------------------------------------------------------------------------

struct JsonCase {
  std::string name;
  std::string args;
  json document;
  int code;
};
void PrintTo(const JsonCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class JsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonTest, PrintsOneDocument) {
  const JsonCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  json document = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << run.out;
  EXPECT_EQ(document, c.document) << document.dump(2);
  EXPECT_EQ(run.code, c.code);
  EXPECT_EQ(run.err.empty(), c.code == 0) << run.err;
}

const json kListDocument = {
    {"command", "list"},
    {"cameras",
     {{{"position", 0}, {"name", "Bridge Camera A"}, {"decorated", "Bridge Camera A$PortID002"}, {"node", 2}, {"propertySet", "primary"}},
      {{"position", 1}, {"name", "Bridge Camera B"}, {"decorated", "Bridge Camera B$PortID005"}, {"node", 5}, {"propertySet", "alternate"}}}},
    {"notListed",
     {{{"device", 0}, {"name", "Plain USB Webcam"}, {"reason", "no control interface"}, {"log", {"1 11   fails", "InitControlForDeviceEx fails"}}}}},
    {"enumerationLog", json::array()}};

INSTANTIATE_TEST_SUITE_P(
    Json, JsonTest,
    ::testing::Values(
        JsonCase{"List", "--sim --json list", kListDocument, 0},
        JsonCase{"ListNone", "--sim=none --json list",
                 {{"command", "list"}, {"cameras", json::array()}, {"notListed", json::array()},
                  {"enumerationLog", {"CreateClassEnumerator fails"}},
                  {"error", "no camera found: the scenario 'none' has none; try --sim=default"}, {"exitCode", 3}},
                 3},
        JsonCase{"Snap", "--sim snap --json", {{"command", "snap"}, {"camera", 0}, {"snapshotLatch", true}}, 0},
        JsonCase{"Gpio", "--json --sim --camera 1 gpio",
                 {{"command", "gpio"}, {"camera", 1}, {"status", 4}, {"snapshotLatch", false}, {"gpioLatch", true}}, 0},
        JsonCase{"Gpio9", "--json --sim gpio9 low", {{"command", "gpio9"}, {"camera", 0}, {"gpio9", "low"}}, 0},
        JsonCase{"AfMode", "--json --sim af continuous",
                 {{"command", "af"}, {"camera", 0}, {"autofocus", "continuous"}, {"mode", 2}}, 0},
        JsonCase{"AfTrigger", "--json --sim af trigger", {{"command", "af"}, {"camera", 0}, {"autofocus", "trigger"}}, 0},
        JsonCase{"RegRead", "--json --sim reg read 0x8107",
                 {{"command", "reg read"}, {"camera", 0}, {"address", 0x8107}, {"value", 1}}, 0},
        JsonCase{"RegWrite", "--json --sim reg write 0xB03D 0x20",
                 {{"command", "reg write"}, {"camera", 0}, {"address", 0xB03D}, {"wrote", 0x20}, {"readBack", 0x20}}, 0},
        JsonCase{"NoCameraAtPosition", "--json --sim --camera 2 snap",
                 {{"command", "snap"}, {"camera", 2},
                  {"error", "no camera at position 2: 2 found; choose --camera from 0 to 1"}, {"exitCode", 3}},
                 3},
        JsonCase{"Refused", "--json --sim=failing gpio9 1",
                 {{"command", "gpio9"}, {"camera", 0},
                  {"error", "camera 0 refused 1 request(s), the first: KsProperty SET primary selector 4 flags 0x10000002 "
                            "node 2 data 20 3D B0 22 -> ERROR_DEVICE_NOT_CONNECTED (0x8007048F); check that it is still "
                            "connected, then run 'harrowlens list'"},
                  {"exitCode", 1}},
                 1},
        JsonCase{"UsageError", "--json --sim gpio9 maybe",
                 {{"command", "gpio9"},
                  {"error", "LEVEL 'maybe' is not a level: give high, low, 1 or 0; see 'harrowlens gpio9 --help'"},
                  {"exitCode", 2}},
                 2}),
    hltest::CaseName{});

TEST(JsonWatchTest, ListsTheEventsItSaw) {
  Outcome run = Harrowlens("--sim --json watch --count 1 --interval 5");
  json document = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << run.out;
  ASSERT_EQ(document["events"].size(), 1u) << run.out;
  EXPECT_EQ(document["events"][0]["event"], "snapshot button pressed");
  document["events"][0].erase("time");
  EXPECT_EQ(document, (json{{"command", "watch"},
                            {"camera", 0},
                            {"intervalMs", 5},
                            {"events", {{{"event", "snapshot button pressed"}}}},
                            {"interrupted", false}}));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
}

// --- watch on the button scenario -----------------------------------------------------------

int Milliseconds(const std::string& clock) {
  return ((std::stoi(clock.substr(0, 2)) * 60 + std::stoi(clock.substr(3, 2))) * 60 + std::stoi(clock.substr(6, 2))) * 1000 +
         std::stoi(clock.substr(9, 3));
}

TEST(WatchTest, ShowsTheButtonPressedOnceASecond) {
  Outcome run = Harrowlens("--sim=button watch --count 3");
  EXPECT_EQ(Masked(run.out), "watching camera 0 every 100 ms; Ctrl+C stops\n"
                             "HH:MM:SS.mmm camera 0: snapshot button pressed\n"
                             "HH:MM:SS.mmm camera 0: snapshot button pressed\n"
                             "HH:MM:SS.mmm camera 0: snapshot button pressed\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.code, 0);
  Lines lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    int gap = (Milliseconds(lines[i]) - Milliseconds(lines[i - 1]) + 86400000) % 86400000;
    EXPECT_GT(gap, 800) << lines[i - 1] << " then " << lines[i];
    EXPECT_LT(gap, 1500) << lines[i - 1] << " then " << lines[i];
  }
}

// --- wrong command lines --------------------------------------------------------------------

struct UsageCase {
  std::string name;
  std::string args;
  std::string err;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, SaysWhatToDoAndExitsWithTwo) {
  const UsageCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  EXPECT_EQ(run.err, "harrowlens: " + c.err + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.code, 2);
}

const std::string kCommands = "list, snap, gpio, gpio9, af, watch or reg";
const std::string kAddress = "give 0 to 0xFFFF, in decimal or as 0x hex; see 'harrowlens reg read --help'";

INSTANTIATE_TEST_SUITE_P(
    WrongCommandLines, UsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", "--sim", "give a command: " + kCommands + "; see 'harrowlens --help'"},
        UsageCase{"UnknownCommand", "--sim frobnicate", "unknown command 'frobnicate': give " + kCommands + "; see 'harrowlens --help'"},
        UsageCase{"UnknownOption", "--sim --colour list", "unknown option '--colour'; see 'harrowlens list --help'"},
        UsageCase{"OptionOfAnotherCommand", "--sim gpio --count 3", "unknown option '--count'; see 'harrowlens gpio --help'"},
        UsageCase{"ExtraArgument", "--sim snap now", "unexpected argument 'now'; see 'harrowlens snap --help'"},
        UsageCase{"ExtraValue", "--sim gpio9 high low", "unexpected argument 'low'; see 'harrowlens gpio9 --help'"},
        UsageCase{"MissingLevel", "--sim gpio9", "LEVEL is required; see 'harrowlens gpio9 --help'"},
        UsageCase{"WordNotALevel", "--sim gpio9 maybe", "LEVEL 'maybe' is not a level: give high, low, 1 or 0; see 'harrowlens gpio9 --help'"},
        UsageCase{"NumberNotALevel", "--sim gpio9 2", "LEVEL '2' is not a level: give high, low, 1 or 0; see 'harrowlens gpio9 --help'"},
        UsageCase{"MissingMode", "--sim af", "MODE is required; see 'harrowlens af --help'"},
        UsageCase{"UnknownMode", "--sim af 3",
                  "MODE '3' is not a mode: give single, continuous, 1, 2 or trigger; see 'harrowlens af --help'"},
        UsageCase{"RegWithoutAction", "--sim reg", "give 'reg read ADDR' or 'reg write ADDR VALUE'; see 'harrowlens reg --help'"},
        UsageCase{"RegUnknownAction", "--sim reg peek 1", "unexpected argument 'peek'; see 'harrowlens reg --help'"},
        UsageCase{"MissingAddress", "--sim reg read", "ADDR is required; see 'harrowlens reg read --help'"},
        UsageCase{"AddressOutOfRangeHex", "--sim reg read 0x1FFFF", "ADDR '0x1FFFF' is out of range: " + kAddress},
        UsageCase{"AddressOutOfRangeDecimal", "--sim reg read 65536", "ADDR '65536' is out of range: " + kAddress},
        UsageCase{"AddressNegative", "--sim reg read -1", "ADDR '-1' is negative: " + kAddress},
        UsageCase{"AddressNotHex", "--sim reg read 0xG1", "ADDR '0xG1' is not a number: " + kAddress},
        UsageCase{"AddressPrefixOnly", "--sim reg read 0x", "ADDR '0x' is not a number: " + kAddress},
        UsageCase{"AddressWithSuffix", "--sim reg read 12h", "ADDR '12h' is not a number: " + kAddress},
        UsageCase{"MissingValue", "--sim reg write 0xB03D", "VALUE is required; see 'harrowlens reg write --help'"},
        UsageCase{"ValueOutOfRangeHex", "--sim reg write 0xB03D 0x100",
                  "VALUE '0x100' is out of range: give 0 to 0xFF, in decimal or as 0x hex; see 'harrowlens reg write --help'"},
        UsageCase{"ValueOutOfRangeDecimal", "--sim reg write 0xB03D 256",
                  "VALUE '256' is out of range: give 0 to 0xFF, in decimal or as 0x hex; see 'harrowlens reg write --help'"},
        UsageCase{"ValueNegative", "--sim reg write 0xB03D -34",
                  "VALUE '-34' is negative: give 0 to 0xFF, in decimal or as 0x hex; see 'harrowlens reg write --help'"},
        UsageCase{"CameraNegative", "--sim --camera -1 snap",
                  "--camera '-1' is negative: give 0 to 4294967295, in decimal or as 0x hex; see 'harrowlens --help'"},
        UsageCase{"CameraOutOfRange", "--sim --camera 0x100000000 snap",
                  "--camera '0x100000000' is out of range: give 0 to 4294967295, in decimal or as 0x hex; see 'harrowlens --help'"},
        UsageCase{"CameraNotANumber", "--sim snap --camera first",
                  "--camera 'first' is not a number: give 0 to 4294967295, in decimal or as 0x hex; see 'harrowlens --help'"},
        UsageCase{"CountZero", "--sim watch --count 0",
                  "--count '0' is out of range: give 1 to 1000000, in decimal or as 0x hex; see 'harrowlens watch --help'"},
        UsageCase{"IntervalTooLong", "--sim watch --interval 60001",
                  "--interval '60001' is out of range: give 1 to 60000, in decimal or as 0x hex; see 'harrowlens watch --help'"},
        UsageCase{"UnknownScenario", "--sim=party list",
                  "--sim: unknown scenario 'party': choose default, button, none or failing; see 'harrowlens --help'"}),
    hltest::CaseName{});

// --- --trace --------------------------------------------------------------------------------

// The KsProperty lines that the export call traced between its own two lines.
Lines RequestsOf(const std::string& err, const std::string& call) {
  Lines requests;
  bool inside = false;
  for (const std::string& line : SplitLines(Masked(err))) {
    if (line == "trace  " + call) inside = true;
    else if (line.rfind("trace  " + call + " = ", 0) == 0) inside = false;
    else if (inside && line.rfind("trace    KsProperty ", 0) == 0) requests.push_back(line.substr(20));
  }
  return requests;
}

std::string Hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

const std::string kOk = "S_OK (0x00000000)";

std::string Write(unsigned address, unsigned value, const std::string& set = "primary", unsigned node = 2) {
  return "SET " + set + " selector 4 flags 0x10000002 node " + std::to_string(node) + " data 20 " + Hex2(address) + " " +
         Hex2(address >> 8) + " " + Hex2(value) + " -> " + kOk;
}

Lines Read(unsigned address, unsigned value, const std::string& set = "primary", unsigned node = 2) {
  std::string at = set + " selector 4 flags 0x10000001 node " + std::to_string(node);
  std::string block = Hex2(address) + " " + Hex2(address >> 8);
  return {"SET " + set + " selector 4 flags 0x10000002 node " + std::to_string(node) + " data 00 " + block + " 00 -> " + kOk,
          "LENGTH " + at + " -> 4 bytes ERROR_MORE_DATA (0x800700EA)",
          "GET " + at + " buffer 4 -> data 00 " + block + " " + Hex2(value) + " " + kOk};
}

// One sensor register write through the I2C master: its control register read, then the
// address, count, data and start registers.
Lines SensorWrite(unsigned reg, unsigned value) {
  Lines out = Read(0xB482, 0x00);
  for (auto [address, byte] : {std::pair{0xB446u, reg & 0xFF}, {0xB447u, reg >> 8}, {0xB438u, 2u}, {0xB440u, value},
                               {0xB441u, 0u}, {0xB444u, 1u}})
    out.push_back(Write(address, byte));
  return out;
}

TEST(TraceTest, AfSingleShowsTheFourSensorWritesRequestByRequest) {
  Outcome run = Harrowlens("--sim --trace af single");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "camera 0: autofocus set to single (mode 1)\n");
  Lines expected;
  for (auto [reg, value] : {std::pair{0x3000u, 0x20u}, {0x3000u, 0x00u}, {0x3023u, 0x01u}, {0x3022u, 0x03u}}) {
    Lines one = SensorWrite(reg, value);
    expected.insert(expected.end(), one.begin(), one.end());
  }
  ASSERT_EQ(expected.size(), 36u);
  EXPECT_EQ(RequestsOf(run.err, "SetOV5640AFMode(1)"), expected);
}

TEST(TraceTest, RegisterReadShowsItsThreeRequestsInOrder) {
  for (auto [args, set, node, value] : {std::tuple{"--sim --trace reg read 0x8107", "primary", 2u, 0x01u},
                                        {"--sim --trace --camera 1 reg read 0x8107", "alternate", 5u, 0x04u}}) {
    Outcome run = Harrowlens(args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(RequestsOf(run.err, "RegRead(0x8107)"), Read(0x8107, value, set, node)) << args;
  }
}

TEST(TraceTest, ShowsTheEnumerationCallsAndTheProbeOfEachDevice) {
  Outcome run = Harrowlens("--sim --trace snap");
  ASSERT_EQ(run.code, 0) << run.err;
  Lines lines = SplitLines(Masked(run.err));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "trace  GetQRXUVCDevCount()");
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("trace    ReadString FriendlyName = \"Plain USB Webcam\" -> " + kOk));
  EXPECT_TRUE(has("trace    QueryControl -> E_NOINTERFACE (0x80004002)"));
  EXPECT_TRUE(has("trace    NodeType node 5 = {941C7AC0-C559-11D0-8A2B-00A0C9255AC1} -> " + kOk));
  // The second bridge camera answers the alternate set only: the probe learns it.
  EXPECT_TRUE(has("trace    KsProperty SET primary selector 4 flags 0x10000002 node 5 data 00 00 00 00 -> "
                  "ERROR_SET_NOT_FOUND (0x80070492)"));
  EXPECT_TRUE(has("trace    KsProperty SET alternate selector 4 flags 0x10000002 node 5 data 00 00 00 00 -> " + kOk));
  EXPECT_TRUE(has("trace  GetQRXUVCDevCount() = 2"));
  // The snapshot latch read as set is written back cleared.
  Lines snap = Read(0x8107, 0x01);
  snap.push_back(Write(0x8107, 0x00));
  EXPECT_EQ(RequestsOf(run.err, "GetSnapLevel()"), snap);
  EXPECT_EQ(lines.back(), "trace    CoUninitialize");
}

TEST(LogTest, TheLibrarysOwnLogGoesToTheFileGiven) {
  std::string log = hltest::UniqueTempPath("library");
  std::remove(log.c_str());
  Outcome run = Harrowlens("--sim --log " + log + " snap");
  EXPECT_EQ(run.code, 0) << run.err;
  std::string lines = WithoutCarriageReturns(hltest::FileBytes(log));
  std::remove(log.c_str());
  std::regex expected("\\[0\\]> [^\n]*\\(\\d+\\):Debug 1 11   fails\n\\[0\\]> [^\n]*\\(\\d+\\):Debug InitControlForDeviceEx fails\n");
  EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
}

}  // namespace
