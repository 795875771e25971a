// harrowlens run as a process on the simulated cameras: standard output, standard error and the
// exit code of every command, the JSON parsed, wrong command lines and their suggestions, help,
// the choice of a camera, the failures it must not hide, and the requests that --trace shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_files.h"
#include "tool_run.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using nlohmann::json;
using namespace hltool;

// --- every command's text output ------------------------------------------------------------

#if defined(_WIN32)
#define SIM_NODE(n) "\\\\?\\sim#video" #n
// The macro turns its digit into a string and joins it to the prefix, so SIM_NODE(1) ends in
// "video1". Here the digit equals the device number, unlike the paths of the other branch.
const char kNodeZero[] = SIM_NODE(0), kNodeOne[] = SIM_NODE(1), kNodeTwo[] = SIM_NODE(2), kNodeThree[] = SIM_NODE(3);
#else
// These paths count in twos, so device 1 is /sim/video2 and device 3 is /sim/video6. Expected
// texts go through kNodes and the device number, which keeps them right on both platforms.
const char kNodeZero[] = "/sim/video0", kNodeOne[] = "/sim/video2", kNodeTwo[] = "/sim/video4", kNodeThree[] = "/sim/video6";
#endif
// Indexed by device number, which counts the devices that are passed over as well. A camera's
// position leaves those out, so the two numbers differ as soon as an earlier device is not listed.
const std::string kNodes[] = {kNodeZero, kNodeOne, kNodeTwo, kNodeThree};

// Position 0 but node index 1: device 0 of the default scenario is a plain webcam that is not
// listed, so the positions of both bridge cameras lag their device numbers by one.
std::string CameraA() { return "camera 0 \"Bridge Camera A\" (" + kNodes[1] + ")"; }
std::string CameraB() { return "camera 1 \"Bridge Camera B\" (" + kNodes[2] + ")"; }
// The first device of its scenario, so position and node index are both 0.
std::string Failing() { return "camera 0 \"Failing Camera\" (" + kNodes[0] + ")"; }
std::string Replug() { return "camera 0 \"Replug Camera\" (" + kNodes[0] + ")"; }
// Used for the replug scenario, in text and in JSON. Refused and the JSON case of the same name
// spell the same words out themselves, so a change of wording has to be made in all three places.
const std::string kNotConnected = "the camera is not connected (ERROR_DEVICE_NOT_CONNECTED 0x8007048F)";

#if defined(_WIN32)
// The same simulated webcam is turned down for a different reason on each platform, so the reasons
// are defined per platform and the expected texts built from them are shared.
const std::string kNotUvc = "no kernel-streaming control interface: the interface is not offered (E_NOINTERFACE 0x80004002)";
const std::string kNoUnit = "no extension unit node in its topology";
// The node is not part of the reason on this platform, so the parameter goes unnamed. It is there
// to give both versions one signature, and the caller appends the cause after the colon.
std::string Unbound(const std::string&) { return "its capture filter could not be bound: "; }
#else
const std::string kNotUvc = "not a uvcvideo camera";
const std::string kNoUnit = "no extension unit in its USB descriptors";
// The reason begins with the node here. For device 3 it reads "/sim/video6 could not be bound: "
// and the FailingList case adds the busy error behind it.
std::string Unbound(const std::string& node) { return node + " could not be bound: "; }
#endif

// The whole of what list prints for the default scenario. The log tests compare with it too, so
// that --log and a changed temporary folder are held to the very same output as a bare list.
std::string List() {
  return "2 cameras\n" + CameraA() + ": decorated \"Bridge Camera A$PortID002\", topology node 2, primary property set\n" +
         CameraB() + ": decorated \"Bridge Camera B$PortID005\", topology node 5, alternate property set\n" +
         "not listed: device 0 \"Plain USB Webcam\" (" + kNodes[0] + "): " + kNotUvc + "\n";
}

// The failing scenario's camera is its first device: the three passed over behind it shift no
// position, so no command warns of them.
std::string Refused(const std::string& request, int inAll = 1) {
  // Builds the one line expected on standard error. The text names a single request, and the count
  // is added when it is above 1: Refused("asking for register 0xB482", 28) ends in "; 28 calls
  // failed in all". A reg write counts 2, its write and the read back.
  return "harrowlens: " + Failing() + ": " + request +
         " failed: the camera is not connected (ERROR_DEVICE_NOT_CONNECTED 0x8007048F)" +
         (inAll > 1 ? "; " + std::to_string(inAll) + " calls failed in all" : "") + "\n";
}

// A warning and not an error: the cases that expect it and find a camera still want the result on
// standard output and exit code 0.
std::string Stalled() {
  return "harrowlens: warning: device 0 \"First Camera\" (" + kNodes[0] +
         ") was passed over, so positions count without it: the probe got no answer within 5 s\n";
}
// Position 0 on node index 1, because the stalled device 0 is left out of the count. That shift is
// what the Stalled warning tells the user about.
std::string Second() { return "camera 0 \"Second Camera\" (" + kNodes[1] + ")"; }

// Holds no state. It ties the TextCase parameter to the suite so that the body below can fetch it
// with GetParam.
class CommandTest : public ::testing::TestWithParam<TextCase> {};

// One body serves every text case: both streams and the exit code are compared whole, so an extra
// line on either stream fails the case.
TEST_P(CommandTest, PrintsItsResultAndExits) {
  const TextCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  // Clock times differ from run to run, so they are replaced with HH:MM:SS.mmm before comparing.
  // Standard error is compared as it is, since no expected text there holds a time.
  EXPECT_EQ(Masked(run.out), c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.code, c.code);
}

// The fields are name, arguments, standard output, standard error and exit code. Codes here are 0
// for done, 1 for a request that failed and 3 for no camera chosen. In the gpio cases, status 1 is
// the snapshot latch and status 4 the GPIO latch. Decimal and hex arguments name the same numbers:
// 33031 is 0x8107 and 45117 is 0xB03D. The 28 failed calls of "af single" are four sensor writes
// of seven register accesses, and "af trigger" has 7, as many as one such write.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        TextCase{"List", "--sim list", List(), "", 0},
        TextCase{"ListAfterTheCommand", "list --sim=default", List(), "", 0},
        TextCase{"ListOneCamera", "--sim=button list",
                 "1 camera\ncamera 0 \"Button Camera\" (" + kNodes[0] +
                     "): decorated \"Button Camera$PortID002\", topology node 2, primary property set\n",
                 "", 0},
        TextCase{"ListNone", "--sim=none list", "0 cameras\n",
                 "harrowlens: no camera found: the scenario 'none' has none; try --sim=default\n", 3},
        TextCase{"SnapSet", "--sim snap", CameraA() + ": snapshot latch set (1), now cleared\n", "", 0},
        TextCase{"DoubleDashEndsTheOptions", "--sim -- snap", CameraA() + ": snapshot latch set (1), now cleared\n", "", 0},
        TextCase{"SnapClear", "--sim --camera 1 snap", CameraB() + ": snapshot latch clear (0)\n", "", 0},
        TextCase{"GpioSnapshotLatch", "--sim gpio",
                 CameraA() + ": GPIO status 1: snapshot latch set, GPIO latch clear (set latches now cleared)\n", "", 0},
        TextCase{"GpioGpioLatch", "--sim gpio --camera 1",
                 CameraB() + ": GPIO status 4: snapshot latch clear, GPIO latch set (set latches now cleared)\n", "", 0},
        TextCase{"GpioNothingSet", "--sim=button gpio",
                 "camera 0 \"Button Camera\" (" + kNodes[0] + "): GPIO status 0: snapshot latch clear, GPIO latch clear\n", "", 0},
        TextCase{"Gpio9High", "--sim gpio9 high", CameraA() + ": GPIO9 driven high\n", "", 0},
        TextCase{"Gpio9One", "--sim gpio9 1", CameraA() + ": GPIO9 driven high\n", "", 0},
        TextCase{"Gpio9Low", "--sim gpio9 low", CameraA() + ": GPIO9 driven low\n", "", 0},
        TextCase{"Gpio9Zero", "--sim --camera 1 gpio9 0", CameraB() + ": GPIO9 driven low\n", "", 0},
        // Case is ignored in values and scenario names, as in camera names.
        TextCase{"Gpio9HighInCapitals", "--sim gpio9 HIGH", CameraA() + ": GPIO9 driven high\n", "", 0},
        TextCase{"AfModeCapitalised", "--sim af Continuous", CameraA() + ": autofocus set to continuous (mode 2)\n", "", 0},
        TextCase{"ScenarioInCapitals", "--sim=BUTTON gpio",
                 "camera 0 \"Button Camera\" (" + kNodes[0] + "): GPIO status 0: snapshot latch clear, GPIO latch clear\n", "", 0},
        TextCase{"AfSingle", "--sim af single", CameraA() + ": autofocus set to single (mode 1)\n", "", 0},
        TextCase{"AfOne", "--sim af 1", CameraA() + ": autofocus set to single (mode 1)\n", "", 0},
        TextCase{"AfContinuous", "--sim af continuous", CameraA() + ": autofocus set to continuous (mode 2)\n", "", 0},
        TextCase{"AfTwo", "--sim af 2", CameraA() + ": autofocus set to continuous (mode 2)\n", "", 0},
        TextCase{"AfTrigger", "--sim af trigger", CameraA() + ": autofocus triggered\n", "", 0},
        TextCase{"RegReadHex", "--sim reg read 0x8107", CameraA() + ": register 0x8107 = 0x01\n", "", 0},
        TextCase{"RegReadDecimal", "--sim reg read 33031", CameraA() + ": register 0x8107 = 0x01\n", "", 0},
        TextCase{"RegReadLowerCaseHex", "--sim reg read 0x810f", CameraA() + ": register 0x810F = 0x24\n", "", 0},
        TextCase{"RegReadSecondCamera", "--sim --camera 1 reg read 0x8107", CameraB() + ": register 0x8107 = 0x04\n", "", 0},
        TextCase{"RegReadHighest", "--sim reg read 0xFFFF", CameraA() + ": register 0xFFFF = 0x00\n", "", 0},
        TextCase{"RegWrite", "--sim reg write 0xB03D 0x22", CameraA() + ": register 0xB03D: wrote 0x22, read back 0x22\n", "", 0},
        TextCase{"RegWriteDecimal", "--sim reg write 45117 255", CameraA() + ": register 0xB03D: wrote 0xFF, read back 0xFF\n", "", 0},
        TextCase{"WatchLatchAlreadySet", "--sim watch --count 1",
                 CameraA() + ": watching every 100 ms; Ctrl+C stops\nHH:MM:SS.mmm " + CameraA() + ": snapshot button pressed\n", "", 0},
        TextCase{"WatchGpioLatch", "--sim --camera 1 watch --count 1 --interval 10",
                 CameraB() + ": watching every 10 ms; Ctrl+C stops\nHH:MM:SS.mmm " + CameraB() + ": GPIO latch set\n", "", 0},
        TextCase{"NoCameraInScenario", "--sim=none snap", "",
                 "harrowlens: no camera found: the scenario 'none' has none; try --sim=default\n", 3},
        TextCase{"FailingList", "--sim=failing list",
                 "1 camera\n" + Failing() + ": decorated \"Failing Camera$PortID002\", topology node 2, primary property set\n" +
                     "not listed: device 1 \"Camera Without Unit\" (" + kNodes[1] + "): " + kNoUnit + "\n" +
                     "not listed: device 2 \"Silent Camera\" (" + kNodes[2] + "): its extension unit answers neither property set of the bridge\n" +
                     "not listed: device 3 \"Busy Camera\" (" + kNodes[3] + "): " + Unbound(kNodes[3]) +
                     "the camera or its node is busy (ERROR_BUSY 0x800700AA)\n",
                 "", 0},
        TextCase{"FailingSnap", "--sim=failing snap", "", Refused("asking for register 0x8107"), 1},
        TextCase{"FailingGpio", "--sim=failing gpio", "", Refused("asking for register 0x8107"), 1},
        TextCase{"FailingGpio9", "--sim=failing gpio9 high", "", Refused("writing 0x22 to register 0xB03D"), 1},
        TextCase{"FailingAf", "--sim=failing af single", "", Refused("asking for register 0xB482", 28), 1},
        TextCase{"FailingAfTrigger", "--sim=failing af trigger", "", Refused("asking for register 0xB482", 7), 1},
        TextCase{"FailingRegRead", "--sim=failing reg read 0", "", Refused("asking for register 0x0000"), 1},
        TextCase{"FailingRegWrite", "--sim=failing reg write 0xB03D 0x20", "", Refused("writing 0x20 to register 0xB03D", 2), 1},
        TextCase{"FailingWatchExitsOnLoss", "--sim=failing watch --exit-on-loss", Failing() + ": watching every 100 ms; Ctrl+C stops\n",
                 Refused("asking for register 0x8107"), 1},
        // Presses every half second; the camera gone from 0.75 s to 1.25 s, and the press at 1 s with it.
        TextCase{"WatchLostAndBack", "--sim=replug watch --count 2 --interval 20",
                 Replug() + ": watching every 20 ms; Ctrl+C stops\n"
                 "HH:MM:SS.mmm " + Replug() + ": snapshot button pressed\n"
                 "HH:MM:SS.mmm " + Replug() + ": camera lost: asking for register 0x8107 failed: " + kNotConnected + "\n"
                 "HH:MM:SS.mmm " + Replug() + ": camera back: listed again\n"
                 "HH:MM:SS.mmm " + Replug() + ": snapshot button pressed\n",
                 "", 0},
        // A first camera whose probe stalls: the position shifts, and the command says so before it acts.
        TextCase{"StalledList", "--sim=stalled list",
                 "1 camera\n" + Second() + ": decorated \"Second Camera$PortID002\", topology node 2, primary property set\n" +
                     "not listed: device 0 \"First Camera\" (" + kNodes[0] + "): the probe got no answer within 5 s\n",
                 "", 0},
        TextCase{"StalledByPosition", "--sim=stalled reg read 0xB04D", Second() + ": register 0xB04D = 0x02\n", Stalled(), 0},
        TextCase{"StalledByNamePart", "--sim=stalled --camera Second reg read 0xB04D", Second() + ": register 0xB04D = 0x02\n",
                 Stalled(), 0},
        TextCase{"StalledByNode", "--sim=stalled --camera " + kNodes[1] + " reg read 0xB04D",
                 Second() + ": register 0xB04D = 0x02\n", Stalled(), 0},
        TextCase{"StalledCameraChosen", "--sim=stalled --camera First snap", "",
                 "harrowlens: no camera named 'First'; device 0 \"First Camera\" was not listed: the probe got no answer "
                             "within 5 s; the cameras: " + Second() + "\n",
                 3},
        TextCase{"NoCameraAtPosition", "--sim --camera 5 gpio", "",
                 "harrowlens: no camera at position 5; the cameras: " + CameraA() + ", " + CameraB() + "\n", 3},
        TextCase{"NameOfCameraPassedOver", "--sim --camera Webcam snap", "",
                 "harrowlens: no camera named 'Webcam'; device 0 \"Plain USB Webcam\" was not listed: " + kNotUvc +
                     "; the cameras: " + CameraA() + ", " + CameraB() + "\n",
                 3},
        TextCase{"SeveralCamerasMatch", "--sim --camera bridge snap", "",
                 "harrowlens: several cameras named 'bridge': " + CameraA() + ", " + CameraB() +
                     "; give its position or more of its name\n",
                 3},
        TextCase{"NamePartChoosesOne", "--sim --camera B snap", "", 
                 "harrowlens: several cameras named 'B': " + CameraA() + ", " + CameraB() + "; give its position or more of its name\n", 3},
        // A whole name before a part of another's, case ignored in both.
        TextCase{"WholeNameBeforeAPart", "--sim=nosensor --camera \"Bridge Camera\" snap",
                 "camera 0 \"Bridge Camera\" (" + kNodes[0] + "): snapshot latch clear (0)\n", "", 0},
        TextCase{"WholeNameInAnyCase", "--sim=nosensor --camera \"bridge camera\" snap",
                 "camera 0 \"Bridge Camera\" (" + kNodes[0] + "): snapshot latch clear (0)\n", "", 0},
        TextCase{"APartOnlyOneHas", "--sim=nosensor --camera hd snap",
                 "camera 1 \"Bridge Camera HD\" (" + kNodes[1] + "): snapshot latch clear (0)\n", "", 0},
        TextCase{"WholeName", "--sim --camera camera_b gpio9 1", "",
                 "harrowlens: no camera named 'camera_b'; the cameras: " + CameraA() + ", " + CameraB() + "\n", 3},
        // Replies that fill less than their buffer: what the rest holds is no value.
        TextCase{"ShortReply", "--sim=short reg read 0x8107", "",
                 "harrowlens: " + CameraA() + ": reading register 0x8107 failed: the reply filled 2 of its 4 bytes\n", 1},
        TextCase{"Version", "--version", "harrowlens " HARROWLENS_VERSION "\n", "", 0}),
    hltest::CaseName{});

// --- help -----------------------------------------------------------------------------------

TEST(HelpTest, EveryCommandHasItsOwnHelpWithTheGlobalOptions) {
  for (const char* command : {"list", "snap", "gpio", "gpio9", "af", "watch", "reg", "reg read", "reg write"}) {
    // Both ways to ask are run, such as "reg read --help" and "help reg read", and both have to
    // end with code 0 and an empty standard error.
    for (const std::string& args : {std::string(command) + " --help", std::string("help ") + command}) {
      Outcome run = Harrowlens(args);
      EXPECT_EQ(run.code, 0) << args;
      EXPECT_EQ(run.err, "") << args;
      // The usage line has to carry the full command, so help for "reg read" that fell back to the
      // help of "reg" would fail here.
      EXPECT_NE(run.out.find(std::string("Usage: harrowlens ") + command), std::string::npos) << args << "\n" << run.out;
      // The line break and indent are part of the search, which pins --sim as the first entry
      // right under the heading.
      EXPECT_NE(run.out.find("Global options:\n  --sim[=SCENARIO]"), std::string::npos) << args << "\n" << run.out;
      EXPECT_NE(run.out.find("  --camera CAMERA"), std::string::npos) << args;
    }
  }
}

TEST(HelpTest, TheToolsHelpShowsTheScenarioTheExitCodesAndExamples) {
  for (const char* args : {"--help", "help"}) {
    Outcome run = Harrowlens(args);
    EXPECT_EQ(run.code, 0) << args;
    // Pieces are searched for instead of the whole text, so descriptions can be reworded freely.
    // The line breaks inside the pieces hold the headings to their first entries. 130 and 143 are
    // the codes for an end by SIGINT and by SIGTERM.
    for (const char* part : {"--sim[=SCENARIO]", "Exit codes:\n  0  done\n  1  ", "\n  3  no camera", "130, 143",
                             "Examples:\n  harrowlens --sim list"})
      EXPECT_NE(run.out.find(part), std::string::npos) << args << ": " << part << "\n" << run.out;
    // From here the sense is reversed: npos is the wanted result, because neither the unfilled
    // placeholder nor the type wording may reach the user.
    EXPECT_EQ(run.out.find("{default}"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("TEXT REQUIRED"), std::string::npos) << run.out;
  }
  // The two spellings are compared with each other, which catches a difference between them
  // without fixing the text itself.
  EXPECT_EQ(Harrowlens("help reg read").out, Harrowlens("reg read --help").out);
  // Searched as one piece across line breaks, so the order is fixed too: the sentence on the
  // common fields first, then address, then value.
  EXPECT_NE(Harrowlens("help reg read").out.find("With --json, besides \"command\" and \"camera\" (and \"error\", \"exitCode\" "
                                                 "on failure):\n  address               the register\n  value "),
            std::string::npos)
      << Harrowlens("help reg read").out;
  EXPECT_EQ(Harrowlens("reg read --help").out.find("TEXT REQUIRED"), std::string::npos);
}

// --- the manual page ------------------------------------------------------------------------

// The manual page is written by hand; this holds it to the tool's own help, which the command
// table writes: every command with its arguments and options, every global option, scenario
// and exit code.
struct Manual {
  // A section's key is its heading as written after ".SH ", as in "EXIT STATUS". Tags keep the
  // order of the page and their duplicates, which matters for the exit codes, compared without
  // sorting.
  std::map<std::string, std::vector<std::string>> tags;  // section: the tags of its entries
  // Keyed by the tag alone, without its section. When several tags share one text, the text goes
  // to the last of them.
  std::map<std::string, std::string> paragraphs;         // tag: the text of its entry
};

// A troff line's text: the macro dropped, quoted arguments as one, alternating macros (.BI, .IR,
// ...) joined without a space, font escapes and "\-" as plain text.
std::string TroffText(const std::string& line) {
  // The line has to begin with a macro, because the first word is dropped whatever it is. A line
  // with no space is all macro: find gives npos, substr then takes everything, and the rest stays
  // empty.
  std::string macro = line.substr(0, line.find(' '));
  std::vector<std::string> parts;
  std::string rest = line.size() > macro.size() ? line.substr(macro.size() + 1) : "";
  for (std::size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      std::size_t end = rest.find('"', i + 1);
      // Spaces inside the quotes are kept. Without a closing quote, end is npos and the length
      // becomes huge; substr cuts it at the end of the line, and the next statement ends the loop.
      parts.push_back(rest.substr(i + 1, end - i - 1));
      i = end == std::string::npos ? rest.size() : end + 1;
    } else {
      std::size_t end = rest.find(' ', i);
      // An unquoted word runs to the next space or, when there is none, to the end of the line by
      // the same clipping of substr.
      parts.push_back(rest.substr(i, end - i));
      i = end == std::string::npos ? rest.size() : end;
    }
  }
  // The length includes the dot: ".BI" has three characters and alternates, ".B" has two and does
  // not. So ".BI --log= FILE" gives "--log=FILE", while ".B eeprom dump" gives "eeprom dump".
  bool alternating = macro.size() == 3;
  std::string text;
  // A space is put before a part only if text is there already and the macro does not alternate,
  // so the result never starts with a separator of its own.
  for (const std::string& part : parts) text += (text.empty() || alternating ? "" : " ") + part;
  // Four backslashes in the source are two in the expression, which match one in the page. A font
  // change is that backslash, an f and one letter, and all three go.
  text = std::regex_replace(text, std::regex("\\\\f[BIRP]"), "");
  return std::regex_replace(text, std::regex("\\\\-"), "-");
}

// Reads the page line by line with two pieces of state: whether the next line is a tag, and which
// tag the running text belongs to. A new section or paragraph macro ends the running entry.
Manual ReadManual() {
  Manual manual;
  std::string section, tag;
  bool nextIsTag = false;
  // Carriage returns are taken out first. Left in, they would stop lines such as ".TP" from
  // matching and would end up inside the tags.
  for (const std::string& line : SplitLines(WithoutCarriageReturns(hltest::FileBytes(HARROWLENS_MANUAL)))) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      // Text between a section heading and its first tag belongs to no entry; without the reset it
      // would be added to the last entry of the section before.
      tag.clear();
    } else if (line == ".TP" || line == ".TQ") {
      // Both macros announce a tag on the following line, so after ".TQ" a second tag is recorded
      // in the same section.
      nextIsTag = true;
    } else if (nextIsTag) {
      tag = TroffText(line);
      // Recorded as soon as it is seen, so an entry without any text still counts as documented.
      manual.tags[section].push_back(tag);
      nextIsTag = false;
    } else if (line == ".PP") {
      tag.clear();
    } else if (!tag.empty()) {
      // A blank line in an entry is harmless here: line[0] of an empty string is the null
      // character, so it is taken as plain text. The space added keeps the last word of one line
      // apart from the first of the next.
      manual.paragraphs[tag] += (line[0] == '.' ? TroffText(line) : line) + " ";
    }
  }
  return manual;
}

// The lines of a help's list ("Options:", "Subcommands:") up to the blank line that ends it.
Lines HelpList(const std::string& help, const std::string& heading) {
  // Comes back empty when the heading is not in the help. Synopses depends on that to tell a
  // single command from a group of commands.
  Lines items;
  bool inside = false;
  for (const std::string& line : SplitLines(help)) {
    // The heading has to match the whole line. Entries after it lose their indent of two and end
    // at the next double space, so "  --json    text" gives "--json". The search starts at column
    // 2, or it would find the indent itself; an entry with no description is taken to its end.
    if (line == heading) inside = true;
    else if (inside && line.empty()) break;
    else if (inside) items.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  return items;
}

// "eeprom dump FILE [--size N]": a command as its help's usage line and options give it.
void Synopses(const std::string& command, std::vector<std::string>& out) {
  // An empty command asks for "help ", the help of the tool itself, which is where the walk
  // through the commands starts.
  std::string help = Harrowlens("help " + command).out;
  Lines subcommands = HelpList(help, "Subcommands:");
  // A group is replaced by its subcommands: "reg" leads to "reg read" and "reg write", and the
  // next line returns before "reg" is added itself.
  for (const std::string& sub : subcommands) Synopses(command.empty() ? sub : command + " " + sub, out);
  if (!subcommands.empty() || command.empty()) return;
  std::smatch usage;
  // ASSERT_TRUE needs a function that returns void, which is why the results go through the out
  // parameter. A failure leaves this call alone: the callers carry on with the remaining commands,
  // and the test is still marked as failed.
  ASSERT_TRUE(std::regex_search(help, usage, std::regex("Usage: harrowlens (.*) \\[OPTIONS\\](.*)\n"))) << help;
  // Joins what stands before and after [OPTIONS]: "gpio9 [OPTIONS] LEVEL" becomes "gpio9 LEVEL",
  // the form in which the manual is expected to write it.
  std::string synopsis = std::string(usage[1]) + std::string(usage[2]);
  // Options follow in the order of the help, each in brackets, so the manual has to keep that
  // order within a synopsis. The help option is left out of the comparison.
  for (const std::string& option : HelpList(help, "Options:"))
    if (option != "-h,--help") synopsis += " [" + option + "]";
  out.push_back(synopsis);
}

TEST(ManualTest, NamesEveryCommandOptionScenarioAndExitCodeAsTheHelpDoes) {
  Manual manual = ReadManual();
  std::vector<std::string> commands;
  Synopses("", commands);
  // A section that is not in the page gives an empty list through operator[], so the comparison
  // below fails and shows all the commands.
  std::vector<std::string> documented = manual.tags["COMMANDS"];
  // Both sides are sorted because the page may order its commands in its own way. They stay
  // vectors, so a command documented twice is still a difference.
  std::sort(commands.begin(), commands.end());
  std::sort(documented.begin(), documented.end());
  EXPECT_EQ(documented, commands);

  std::string help = Harrowlens("--help").out;
  std::vector<std::string> options;
  // The help joins a short and a long form as "-h,--help"; the manual puts a space after the
  // comma, so the help's form is changed to that before comparing.
  for (std::string option : HelpList(help, "Options:")) options.push_back(std::regex_replace(option, std::regex(","), ", "));
  std::vector<std::string> documentedOptions = manual.tags["OPTIONS"];
  std::sort(options.begin(), options.end());
  std::sort(documentedOptions.begin(), documentedOptions.end());
  EXPECT_EQ(documentedOptions, options);

  std::smatch scenarios;
  // The match points into help, so that string has to outlive it. The captured part is the rest of
  // the line after "picks ".
  ASSERT_TRUE(std::regex_search(help, scenarios, std::regex("--sim=SCENARIO picks ([^\n]*)\n"))) << help;
  // The expression matches ", ", " or " and ", or " alike, so "default, button or none" becomes
  // three lines. Each name then has to occur somewhere in the text of the manual's --sim entry.
  for (const std::string& name : SplitLines(std::regex_replace(std::string(scenarios[1]), std::regex(",? (or )?"), "\n")))
    EXPECT_NE(manual.paragraphs["--sim[=SCENARIO]"].find(name), std::string::npos) << name;

  // Not sorted, unlike the commands and options: the manual has to give the exit codes in the
  // order of the help. An entry such as "130, 143" counts as one, since its single space does not
  // end it.
  std::vector<std::string> codes, documentedCodes = manual.tags["EXIT STATUS"];
  for (const std::string& line : HelpList(help, "Exit codes:")) codes.push_back(line);
  EXPECT_EQ(documentedCodes, codes);
}

#if !defined(_WIN32)
// Every example of the README, the help and the manual page runs as written, in a folder of its
// own (one writes a file there), with the tool on PATH as an install puts it.
TEST(ExamplesTest, RunAsWritten) {
  // Gathers examples from three sources, each with its own layout, and then runs them all in the
  // same way.
  Lines examples;
  // An example in the README is a line indented by four spaces that begins with the tool and an
  // option; the indent is cut off.
  for (const std::string& line : SplitLines(hltest::FileBytes(HARROWLENS_README)))
    if (line.rfind("    harrowlens --", 0) == 0) examples.push_back(line.substr(4));
  bool inHelp = false;
  for (const std::string& line : SplitLines(Harrowlens("--help").out)) {
    // The list ends at the first line that is not an indented call of the tool. The command is cut
    // at three spaces, where its description would begin, and an example without a description is
    // taken whole.
    if (line == "Examples:") inHelp = true;
    else if (inHelp && line.rfind("  harrowlens ", 0) == 0) examples.push_back(line.substr(2, line.find("   ", 2) - 2));
    else inHelp = false;
  }
  bool inManual = false;
  for (const std::string& line : SplitLines(hltest::FileBytes(HARROWLENS_MANUAL))) {
    // In the manual the examples stand at the start of a line and may have other text between
    // them, so only the next section heading ends the search. The escaped hyphens are made plain,
    // or the shell would not get the options as meant.
    if (line == ".SH EXAMPLES") inManual = true;
    else if (inManual && line.rfind("harrowlens ", 0) == 0) examples.push_back(std::regex_replace(line, std::regex("\\\\-"), "-"));
    else if (line.rfind(".SH ", 0) == 0) inManual = false;
  }
  // If a changed layout kept the searches above from finding anything, the loop below would run
  // nothing and pass. The minimum count turns that into a failure.
  ASSERT_GE(examples.size(), 9u);
  std::string folder = hltest::UniqueTempPath("examples");
  const RemovedAtEnd removeFolder{folder};
  std::filesystem::create_directory(folder);
  // The folder that holds the tool, so that the bare name "harrowlens" in an example finds the
  // build under test ahead of one installed on the machine.
  std::string tools = std::filesystem::path(HARROWLENS_PATH).parent_path().string();
  for (const std::string& example : examples) {
    // Each example gets a shell of its own, so neither the change of folder nor the PATH reaches
    // the test process. Input comes from /dev/null, so an example that reads its input gets an end
    // of file and does not wait for the terminal.
    std::string command = "cd " + folder + " && PATH=" + tools + ":$PATH " + example + " </dev/null >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << example;
  }
}
#endif

// --- --json ---------------------------------------------------------------------------------

struct JsonCase {
  std::string name;
  std::string args;
  // The complete document expected, not a selection of its fields.
  json document;
  int code;
};
// GoogleTest finds this overload by the parameter's type and prints the command line in a failure,
// where it would otherwise print the bytes of the struct.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class JsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonTest, PrintsOneDocument) {
  const JsonCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, and the
  // assertion below can then show what was printed. Anything after the first document also counts
  // as a parse error, so this holds the output to exactly one.
  json document = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << run.out;
  // Objects compare by content, so the order of the keys plays no part, but a missing or an
  // additional field fails. Standard error is not compared in this suite.
  EXPECT_EQ(document, c.document) << document.dump(2);
  EXPECT_EQ(run.code, c.code);
  ExpectDeclaredFields(document);
}

// Takes the position and the node index apart, for the same reason as the texts: Camera(1, "Bridge
// Camera B", 2) is the second camera listed and the third device.
json Camera(int position, const std::string& name, int node) {
  return {{"position", position}, {"name", name}, {"path", kNodes[node]}};
}
json CameraAObject() { return Camera(0, "Bridge Camera A", 1); }
json CameraBObject() { return Camera(1, "Bridge Camera B", 2); }

json ListDocument() {
  json a = CameraAObject(), b = CameraBObject();
  // update adds the fields that list alone reports to the camera object that the other commands
  // print.
  a.update({{"decorated", "Bridge Camera A$PortID002"}, {"node", 2}, {"propertySet", "primary"}});
  b.update({{"decorated", "Bridge Camera B$PortID005"}, {"node", 5}, {"propertySet", "alternate"}});
  // A brace list becomes an object when every element is a pair starting with a string, and an
  // array otherwise. So {a, b} is an array of two cameras, and the additional braces around the
  // webcam make an array holding one object.
  return {{"command", "list"},
          {"cameras", {a, b}},
          {"notListed", {{{"device", 0}, {"name", "Plain USB Webcam"}, {"path", kNodes[0]}, {"reason", kNotUvc}}}}};
}

// A failed command still prints its document, with "error" and with an "exitCode" equal to the
// code of the process. "camera" is there once a camera was chosen, as in Refused, and absent
// before that, as in NoCameraAtPosition and UsageError. Empty lists are written json::array(),
// since bare braces would not make an array.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonTest,
    ::testing::Values(
        JsonCase{"List", "--sim --json list", ListDocument(), 0},
        JsonCase{"ListNone", "--sim=none --json list",
                 {{"command", "list"}, {"cameras", json::array()}, {"notListed", json::array()},
                  {"error", "no camera found: the scenario 'none' has none; try --sim=default"}, {"exitCode", 3}},
                 3},
        JsonCase{"Snap", "--sim snap --json", {{"command", "snap"}, {"camera", CameraAObject()}, {"snapshotLatch", true}}, 0},
        JsonCase{"Gpio", "--json --sim --camera 1 gpio",
                 {{"command", "gpio"}, {"camera", CameraBObject()}, {"status", 4}, {"snapshotLatch", false}, {"gpioLatch", true}}, 0},
        JsonCase{"Gpio9", "--json --sim gpio9 low", {{"command", "gpio9"}, {"camera", CameraAObject()}, {"gpio9", "low"}}, 0},
        JsonCase{"AfMode", "--json --sim af continuous",
                 {{"command", "af"}, {"camera", CameraAObject()}, {"autofocus", "continuous"}, {"mode", 2}}, 0},
        JsonCase{"AfTrigger", "--json --sim af trigger", {{"command", "af"}, {"camera", CameraAObject()}, {"autofocus", "trigger"}}, 0},
        JsonCase{"RegRead", "--json --sim reg read 0x8107",
                 {{"command", "reg read"}, {"camera", CameraAObject()}, {"address", 0x8107}, {"value", 1}}, 0},
        JsonCase{"RegReadByName", "--json --sim=stalled --camera Second reg read 0xB04D",
                 {{"command", "reg read"}, {"camera", Camera(0, "Second Camera", 1)}, {"address", 0xB04D}, {"value", 2}}, 0},
        JsonCase{"RegWrite", "--json --sim reg write 0xB03D 0x20",
                 {{"command", "reg write"}, {"camera", CameraAObject()}, {"address", 0xB03D}, {"wrote", 0x20}, {"readBack", 0x20}}, 0},
        JsonCase{"NoCameraAtPosition", "--json --sim --camera 2 snap",
                 {{"command", "snap"},
                  {"error", "no camera at position 2; the cameras: " + CameraA() + ", " + CameraB()}, {"exitCode", 3}},
                 3},
        JsonCase{"Refused", "--json --sim=failing gpio9 1",
                 {{"command", "gpio9"}, {"camera", Camera(0, "Failing Camera", 0)},
                  {"error", Failing() + ": writing 0x22 to register 0xB03D failed: the camera is not connected "
                                        "(ERROR_DEVICE_NOT_CONNECTED 0x8007048F)"},
                  {"exitCode", 1}},
                 1},
        JsonCase{"UsageError", "--json --sim gpio9 maybe",
                 {{"command", "gpio9"},
                  {"error", "LEVEL 'maybe' is not a level: give high, low, 1 or 0; see 'harrowlens gpio9 --help'"},
                  {"exitCode", 2}},
                 2}),
    hltest::CaseName{});

// watch --json: one object per line, each a whole document as it happens, the last its summary.
TEST(JsonWatchTest, PrintsJsonLinesWithIsoTimes) {
  Outcome run = Harrowlens("--sim=button --json watch --count 2 --interval 5");
  Lines lines = SplitLines(run.out);
  // Two events and the summary. Asserted and not just expected, because the lines are indexed
  // below.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // Milliseconds and a numeric offset are both required; a time ending in "Z" would not match.
  static const std::regex iso("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}[+-]\\d{2}:\\d{2}");
  json button = Camera(0, "Button Camera", 0);
  for (std::size_t i = 0; i < 2; ++i) {
    json event = json::parse(lines[i], nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << lines[i];
    EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(), iso)) << lines[i];
    // The time was checked by its form and differs in every run, so it is taken out and the rest
    // can be compared exactly.
    event.erase("time");
    // The parentheses around the json value are needed: the preprocessor does not see braces as
    // grouping and would split the macro's arguments at the commas.
    EXPECT_EQ(event, (json{{"command", "watch"}, {"camera", button}, {"event", "snapshot button pressed"}})) << lines[i];
  }
  EXPECT_EQ(json::parse(lines[2], nullptr, false),
            (json{{"command", "watch"}, {"camera", button}, {"intervalMs", 5}, {"events", 2}, {"interrupted", false}}));
  for (const std::string& line : lines) ExpectDeclaredFields(json::parse(line, nullptr, false));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
}

// watch --json on a camera that leaves and comes back: its loss and return are lines of their own,
// with the reason, between the presses.
TEST(JsonWatchTest, SaysCameraLostAndCameraBackWithTheReason) {
  Outcome run = Harrowlens("--sim=replug --json watch --count 2 --interval 20");
  Lines lines = SplitLines(run.out);
  // Press, loss, return, press and the summary make five lines.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  Lines seen;
  for (const std::string& line : lines) {
    json object = json::parse(line, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << line;
    ExpectDeclaredFields(object);
    EXPECT_EQ(object["camera"], Camera(0, "Replug Camera", 0)) << line;
    // Folds a line into one string, "event: reason" or just the event. The summary has no event,
    // so it gives the empty string that ends the expected list.
    seen.push_back(object.value("event", "") + (object.contains("reason") ? ": " + object["reason"].get<std::string>() : ""));
  }
  EXPECT_EQ(seen, (Lines{"snapshot button pressed", "camera lost: asking for register 0x8107 failed: " + kNotConnected,
                         "camera back: listed again", "snapshot button pressed", ""}));
  // The loss and the return are printed as events but not counted: --count 2 and the total both
  // refer to the two presses.
  EXPECT_EQ(json::parse(lines.back())["events"], 2);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
}

// --- watch on the button scenario -----------------------------------------------------------

int Milliseconds(const std::string& clock) {
  // Reads fixed columns, so a whole output line can be passed as long as it starts with its time;
  // on the heading line stoi would throw. For "00:01:02.345" the sum is 62 seconds, so 62345.
  return ((std::stoi(clock.substr(0, 2)) * 60 + std::stoi(clock.substr(3, 2))) * 60 + std::stoi(clock.substr(6, 2))) * 1000 +
         std::stoi(clock.substr(9, 3));
}

TEST(WatchTest, ShowsTheButtonPressedOnceASecond) {
  // No --interval is given, so the default of 100 ms applies, as the first line of output
  // confirms.
  Outcome run = Harrowlens("--sim=button watch --count 3");
  std::string button = "camera 0 \"Button Camera\" (" + kNodes[0] + ")";
  EXPECT_EQ(Masked(run.out), button + ": watching every 100 ms; Ctrl+C stops\n"
                             "HH:MM:SS.mmm " + button + ": snapshot button pressed\n"
                             "HH:MM:SS.mmm " + button + ": snapshot button pressed\n"
                             "HH:MM:SS.mmm " + button + ": snapshot button pressed\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.code, 0);
  Lines lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // Adding a day and taking the remainder carries the gap over midnight: from 23:59:59.900 to
    // 00:00:00.900 is 900 - 86399900 + 86400000, which is 1000.
    int gap = (Milliseconds(lines[i]) - Milliseconds(lines[i - 1]) + 86400000) % 86400000;
    // Presses are a second apart, but a poll every 100 ms can see one up to that much late, which
    // lengthens one gap and shortens the next. The upper limit leaves more room, for a busy
    // machine.
    EXPECT_GT(gap, 800) << lines[i - 1] << " then " << lines[i];
    EXPECT_LT(gap, 1500) << lines[i - 1] << " then " << lines[i];
  }
}

// Every time carries its zone's offset, a zone without one as "+00:00".
TEST(WatchTest, TimesCarryTheZonesOffset) {
  // POSIX zone strings count westwards, so the sign turns round: EST5 is "-05:00" and IST-5:30 is
  // "+05:30". The first pair names the type, and the others take it from there.
  for (auto [zone, offset] : {std::pair{"UTC0", "+00:00"}, {"EST5", "-05:00"}, {"IST-5:30", "+05:30"}}) {
#if defined(_WIN32)
    _putenv_s("TZ", zone);
#else
    // Set in the test's own environment, from which the tool inherits it when it is started.
    setenv("TZ", zone, 1);
#endif
    Outcome run = Harrowlens("--sim --json watch --count 1");
    json event = json::parse(SplitLines(run.out).at(0), nullptr, false);
    ASSERT_TRUE(event.contains("time")) << run.out;
    std::string time = event["time"];
    // An offset such as "+05:30" is six characters long and stands at the end of the time.
    EXPECT_EQ(time.substr(time.size() - 6), offset) << zone << ": " << time;
  }
#if defined(_WIN32)
  _putenv_s("TZ", "");
#else
  // Taken out again so that tests run later in this process do not hand the last zone on to the
  // tool.
  unsetenv("TZ");
#endif
}

#if !defined(_WIN32)
// A signal ends the wait at once, whatever the interval: the summary is printed and the exit
// code says which signal. The first poll sees the latch set: watch goes on after an event.
TEST(WatchTest, StopsWithinATenthOfASecondOfASignal) {
  // The codes follow the shell's habit of 128 plus the signal: SIGINT is 2 and gives 130, SIGTERM
  // is 15 and gives 143.
  for (auto [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    std::string out = hltest::UniqueTempPath("out");
    const RemovedAtEnd removeOut{out};
    // The tool is started by hand here because the test needs its process id to send the signal
    // while it runs.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Done in the child before the exec, so the file becomes the tool's standard output and the
      // test's own stays as it was.
      std::freopen(out.c_str(), "w", stdout);
      // The interval is the longest allowed, a minute, so a tool that finished its wait first
      // would be far over the limit below. The cast gives the variadic call a null of pointer type
      // to end its arguments.
      execl(HARROWLENS_PATH, "harrowlens", "--sim", "--json", "watch", "--interval", "60000", static_cast<char*>(nullptr));
      // Reached only if the exec fails. _exit and not exit, so that the copy of the test process
      // does not flush buffers or run exit handlers that belong to the parent.
      _exit(127);
    }
    // Time for the tool to start, see the latch at its first poll and settle into the wait. The
    // event count of 1 checked below depends on that poll having happened.
    usleep(300000);
    auto sent = std::chrono::steady_clock::now();
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    // Covers everything from sending the signal to the end of the process, including the printing
    // of the summary.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(ms, 100) << signal;
    // The tool has to exit by itself with the code. Had the signal killed it, there would be no
    // exit status to compare and no summary.
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), code);
    json last = json::parse(SplitLines(hltest::FileBytes(out)).back(), nullptr, false);
    EXPECT_EQ(last["interrupted"], true) << hltest::FileBytes(out);
    EXPECT_EQ(last["events"], 1) << hltest::FileBytes(out);
  }
}
#endif

#if !defined(_WIN32)
// The first signal asks the tool to stop; one that cannot, blocked writing its trace into a pipe
// that nobody reads, ends at the second, as the system would end it.
TEST(InterruptTest, ASecondSignalEndsAToolThatCannotStop) {
  int trace[2];
  ASSERT_EQ(pipe(trace), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard error becomes the writing end of the pipe, so every trace line goes in there.
    // Standard output goes to /dev/null, which leaves the trace as the one thing that can block.
    dup2(trace[1], 2);
    close(trace[0]);
    std::freopen("/dev/null", "w", stdout);
    // With a poll every millisecond, each of them traced, the pipe fills quickly.
    execl(HARROWLENS_PATH, "harrowlens", "--sim=button", "--trace", "watch", "--interval", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent gives up its writing end but keeps the reading end open without reading. With no
  // reader left, the child's write would fail with SIGPIPE instead of blocking.
  close(trace[1]);
  // Blocked once the pipe is full: its wait channel says so.
  std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
  // Polls for at most 200 times 10 ms, two seconds, and then goes on, so the check after it
  // reports what the child was waiting in.
  for (int i = 0; i < 200 && hltest::FileBytes(wchan).find("pipe_write") == std::string::npos; ++i) usleep(10000);
  EXPECT_NE(hltest::FileBytes(wchan).find("pipe_write"), std::string::npos) << hltest::FileBytes(wchan);
  kill(child, SIGTERM);
  // Ordinary signals do not queue: a second SIGTERM sent while the first is still pending would
  // merge with it, and the tool would see one. The pause lets the first be delivered.
  usleep(100000);
  kill(child, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    // WNOHANG keeps the test from hanging on a tool that does not end. The loop allows 100 times
    // 10 ms, one second.
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    // A tool that is still running is killed and waited for, so that a failing test leaves no
    // process behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // Closed after the tool has ended: doing it earlier would break the pipe and end the tool for a
  // reason other than the second signal.
  close(trace[0]);
  EXPECT_TRUE(ended) << "still running a second after the second signal";
  // The end has to be the signal itself, as with its default action. An exit with code 143 would
  // not pass, in contrast to the test of a tool that can stop.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}
#endif

// --- wrong command lines --------------------------------------------------------------------

struct UsageCase {
  std::string name;
  std::string args;
  // Without the leading "harrowlens: " and the final line break, both of which the test adds.
  std::string err;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << "harrowlens " << c.args; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, SaysWhatToDoAndExitsWithTwo) {
  const UsageCase& c = GetParam();
  Outcome run = Harrowlens(c.args);
  EXPECT_EQ(run.err, "harrowlens: " + c.err + "\n");
  // A wrong command line has to leave standard output empty, so a script that reads it cannot take
  // part of a message for a result.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.code, 2);
}

// In the order in which the messages list them. Three cases share this text, so a new command is
// entered here once.
const std::string kCommands = "list, snap, gpio, gpio9, af, watch, reg, info, sensor, eeprom, serial, channel or block";
const std::string kScenarios = "default, button, replug, none, failing, stalled, short, nosensor or closed:NODE";
// Ends by pointing to the help of "reg read", so it fits the address errors of that command and
// not those of "reg write".
const std::string kAddress = "give 0 to 0xFFFF, in decimal or as 0x hex; see 'harrowlens reg read --help'";

// The help named is that of the deepest command recognised: "reg raed" leads to "reg --help", and
// --colour before list still leads to "list --help". Swapped neighbours count as one slip, so
// "snpa" finds snap, while "wetsh" is two letters away from watch. The range cases sit just past
// the limits: 65536 after 0xFFFF, 256 after 0xFF, 60001 after 60000, and 0 below a count of 1.
INSTANTIATE_TEST_SUITE_P(
    WrongCommandLines, UsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", "--sim", "give a command: " + kCommands + "; see 'harrowlens --help'"},
        UsageCase{"UnknownCommand", "--sim frobnicate", "unknown command 'frobnicate': give " + kCommands + "; see 'harrowlens --help'"},
        UsageCase{"MisspeltCommand", "--sim lst", "unknown command 'lst' (did you mean 'list'?); see 'harrowlens --help'"},
        UsageCase{"HelpOfAMisspeltCommand", "help lst", "unknown command 'lst' (did you mean 'list'?); see 'harrowlens --help'"},
        UsageCase{"MisspeltSubcommand", "--sim reg raed 1", "unknown command 'reg raed' (did you mean 'read'?); see 'harrowlens reg --help'"},
        UsageCase{"UnknownOption", "--sim --colour list", "unknown option '--colour'; see 'harrowlens list --help'"},
        UsageCase{"MisspeltOption", "--sim --jsn list", "unknown option '--jsn' (did you mean '--json'?); see 'harrowlens list --help'"},
        UsageCase{"MisspeltCommandOption", "--sim watch --intervall 5",
                  "unknown option '--intervall' (did you mean '--interval'?); see 'harrowlens watch --help'"},
        // One slip in a word of four letters, two in a longer one; beyond that it is another word.
        UsageCase{"FourLettersOneSlip", "--sim snpa", "unknown command 'snpa' (did you mean 'snap'?); see 'harrowlens --help'"},
        UsageCase{"FourLettersTwoSlips", "--sim xxst", "unknown command 'xxst': give " + kCommands + "; see 'harrowlens --help'"},
        UsageCase{"FiveLettersTwoSlips", "--sim wetsh", "unknown command 'wetsh' (did you mean 'watch'?); see 'harrowlens --help'"},
        // An option that takes a value, given none or given the command's word.
        UsageCase{"CameraTookTheCommand", "--sim --camera snap",
                  "--camera took 'snap' as a camera, so no command followed: give --camera CAMERA snap; see 'harrowlens --help'"},
        UsageCase{"LogTookTheCommand", "--sim --log list",
                  "--log took 'list' as a file name, so no command followed: give --log FILE list; see 'harrowlens --help'"},
        UsageCase{"LogWithoutAFile", "--sim --log", "--log needs FILE after it, then the command; see 'harrowlens --help'"},
        UsageCase{"LogWithoutAFileAfterTheCommand", "--sim list --log", "--log needs FILE after it; see 'harrowlens list --help'"},
        UsageCase{"CountWithoutANumber", "--sim watch --count", "--count needs N after it; see 'harrowlens watch --help'"},
        UsageCase{"ScenarioAfterASpace", "--sim button watch",
                  "unexpected argument 'button': a scenario follows --sim after '=', as in --sim=button; see 'harrowlens watch --help'"},
        UsageCase{"OptionOfAnotherCommand", "--sim gpio --count 3", "unknown option '--count'; see 'harrowlens gpio --help'"},
        UsageCase{"ExtraArgument", "--sim snap now", "unexpected argument 'now'; see 'harrowlens snap --help'"},
        UsageCase{"ExtraValue", "--sim gpio9 high low", "unexpected argument 'low'; see 'harrowlens gpio9 --help'"},
        UsageCase{"MissingLevel", "--sim gpio9", "LEVEL is required; see 'harrowlens gpio9 --help'"},
        UsageCase{"WordNotALevel", "--sim gpio9 maybe", "LEVEL 'maybe' is not a level: give high, low, 1 or 0; see 'harrowlens gpio9 --help'"},
        UsageCase{"NumberNotALevel", "--sim gpio9 2", "LEVEL '2' is not a level: give high, low, 1 or 0; see 'harrowlens gpio9 --help'"},
        UsageCase{"MissingMode", "--sim af", "MODE is required; see 'harrowlens af --help'"},
        UsageCase{"UnknownMode", "--sim af 3",
                  "MODE '3' is not a mode: give single, continuous, 1, 2 or trigger; see 'harrowlens af --help'"},
        UsageCase{"RegWithoutAction", "--sim reg", "give 'reg' one of: read or write; see 'harrowlens reg --help'"},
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
        UsageCase{"CountZero", "--sim watch --count 0",
                  "--count '0' is out of range: give 1 to 1000000, in decimal or as 0x hex; see 'harrowlens watch --help'"},
        UsageCase{"IntervalTooLong", "--sim watch --interval 60001",
                  "--interval '60001' is out of range: give 1 to 60000, in decimal or as 0x hex; see 'harrowlens watch --help'"},
        UsageCase{"UnknownScenario", "--sim=party list",
                  "--sim: unknown scenario 'party': choose " + kScenarios + "; see 'harrowlens --help'"},
        UsageCase{"EmptyLog", "--sim --log= snap", "--log: give a file name; '' names no file; see 'harrowlens --help'"}),
    hltest::CaseName{});

// --- --log and standard output --------------------------------------------------------------

// Appended after what the file held, for list as for a command that chooses a camera.
TEST(LogTest, TheLibrarysOwnLogGoesToTheFileGiven) {
  for (const char* command : {"snap", "list"}) {
    std::string log = hltest::UniqueTempPath("library");
    const RemovedAtEnd removeLog{log};
    // The line written beforehand has to be there afterwards, which shows that the log is appended
    // to and not overwritten.
    hltest::WriteFileBytes(log, "an earlier line\n");
    Outcome run = Harrowlens("--sim --log " + log + " " + command);
    EXPECT_EQ(run.code, 0) << command << run.err;
    EXPECT_EQ(run.out.find("logged"), std::string::npos) << run.out;
    std::string lines = WithoutCarriageReturns(hltest::FileBytes(log));
    // Source paths and line numbers are left open, so edits to the library do not break the test.
    // regex_match has to cover the whole text: these two lines and no others follow the earlier
    // one, for both commands.
    std::regex expected("an earlier line\n\\[0\\]> [^\n]*\\(\\d+\\):Debug 1 11   fails\n"
                        "\\[0\\]> [^\n]*\\(\\d+\\):Debug InitControlForDeviceEx fails\n");
    EXPECT_TRUE(std::regex_match(lines, expected)) << command << "\n" << lines;
  }
  const RemovedAtEnd removeLog{hltest::UniqueTempPath("list")};
  // The file does not exist yet in this run, and the output has to be the same as that of list
  // without --log.
  EXPECT_EQ(Harrowlens("--sim --log " + removeLog.path + " list").out, List());
}

TEST(LogTest, ALogThatCannotBeWrittenIsRefused) {
  std::string folder = hltest::UniqueTempPath("folder");
  const RemovedAtEnd removeFolder{folder};
  std::filesystem::create_directory(folder);
  // A folder exists but cannot be opened as a log, so it gets a message of its own, different from
  // that of a path that cannot be opened.
  Outcome run = Harrowlens("--sim --log " + folder + " snap");
  EXPECT_EQ(run.err, "harrowlens: --log: '" + folder + "' is a folder: give a file\n");
  EXPECT_EQ(run.code, 2);
  std::string missing = folder + "/no/such/log";
  run = Harrowlens("--sim --log " + missing + " snap");
  // rfind with position 0 tests for a prefix. The system's own reason follows the colon and is
  // left out, since its wording is not the tool's.
  EXPECT_EQ(run.err.rfind("harrowlens: --log: the library could not open '" + missing + "': ", 0), 0u) << run.err;
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
}

// list reads no log of its own: it leaves nothing in the temporary folder.
TEST(LogTest, ListWritesNoFileOfItsOwn) {
  std::string folder = hltest::UniqueTempPath("tmp");
  const RemovedAtEnd removeFolder{folder};
  std::filesystem::create_directory(folder);
#if defined(_WIN32)
  std::string set = "TMP=" + folder;
  _putenv(set.c_str());
#else
  // TMPDIR is where POSIX programs look for the temporary folder. Pointed at an empty one, it
  // makes a stray file visible to the check at the end.
  setenv("TMPDIR", folder.c_str(), 1);
#endif
  Outcome run = Harrowlens("--sim list");
#if defined(_WIN32)
  _putenv("TMP=");
#else
  unsetenv("TMPDIR");
#endif
  EXPECT_EQ(run.out, List()) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

#if !defined(_WIN32)
TEST(LogTest, AWriteThatFailsFailsTheCommand) {
  // /dev/full opens normally and refuses every write, so the failure shows only while the library
  // logs. That makes it a failed run, code 1, and not a wrong command line, code 2.
  Outcome run = Harrowlens("--sim --log /dev/full snap");
  EXPECT_EQ(run.err, "harrowlens: --log: writing to '/dev/full' failed; the library's log is incomplete\n");
  EXPECT_EQ(run.code, 1);
}

// A FIFO that nobody reads is refused at once, before any camera is asked; one that is read
// gets the log.
TEST(LogTest, AFifoWithoutAReaderIsRefusedAtOnce) {
  std::string fifo = hltest::UniqueTempPath("fifo");
  const RemovedAtEnd removeFifo{fifo};
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  // --trace is what proves that no camera was asked: the calls would be traced to standard error,
  // and that is compared with the refusal alone.
  Outcome run = Harrowlens("--sim --trace --log " + fifo + " snap");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.err, "harrowlens: --log: '" + fifo + "' is a FIFO that nobody reads: start its reader first, or give a file\n");
  EXPECT_EQ(run.code, 2);
  // Opening a FIFO for writing normally waits until a reader comes. The limit is generous for a
  // start of the tool, yet separates a refusal from such a wait.
  EXPECT_LT(ms, 2000);
  // This test reads it: the lines wait in the FIFO until the tool has ended.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The same command now succeeds because the descriptor above counts as a reader. It was opened
  // with O_NONBLOCK, without which the open would have waited for a writer.
  run = Harrowlens("--sim --log " + fifo + " snap");
  EXPECT_EQ(run.code, 0) << run.err;
  char text[4096];
  ssize_t n = read(reader, text, sizeof text);
  close(reader);
  // read gives -1 on an error and 0 when nothing was written. Both become an empty string here, so
  // the search fails cleanly instead of using a negative length.
  EXPECT_NE(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0).find("InitControlForDeviceEx fails"), std::string::npos);
}

// A log the user may append to but not read: the tool says exactly what the library could open,
// never a check of its own that could disagree.
TEST(LogTest, AWriteOnlyLogIsReportedAsTheLibraryOpenedIt) {
  std::string log = hltest::UniqueTempPath("writeonly");
  const RemovedAtEnd removeLog{log};
  hltest::WriteFileBytes(log, "");
  // Writing is allowed to everybody and reading to nobody, the owner included.
  chmod(log.c_str(), 0222);
  // Root is not held back by permission bits, so a test run as root hands the file to user 65534
  // and lets the tool run as nobody.
  if (getuid() == 0) chown(log.c_str(), 65534, 65534);
  Outcome run = Harrowlens("--sim --log " + log + " snap", AsNobody());
  // Reading is allowed again before the file is looked at, since a test that is not run as root
  // could not read it either.
  chmod(log.c_str(), 0600);
  // The library appends without needing to read, so the tool takes the log and it fills.
  std::string lines = hltest::FileBytes(log);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(lines.find("InitControlForDeviceEx fails"), std::string::npos) << "the log holds: " << lines;
  EXPECT_EQ(run.err, "");
}

TEST(OutputTest, AFailedWriteToStandardOutputExitsWithOne) {
  // The shell opens /dev/full as the tool's standard output, so the list is produced but cannot be
  // written. The message is discarded; the exit code alone is under test.
  int status = std::system(HARROWLENS_PATH " --sim list >/dev/full 2>/dev/null");
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// "| head" closes the pipe: the tool ends as a writer to a closed pipe does, without a word.
TEST(OutputTest, AClosedPipeEndsItQuietly) {
  std::string err = hltest::UniqueTempPath("err");
  const RemovedAtEnd removeErr{err};
  // PIPESTATUS exists in bash and not in a plain sh, hence the explicit bash. Its first entry is
  // the tool's status; the pipeline itself would report that of head. watch has no --count, so it
  // is still writing when head leaves after one line.
  std::string command = "bash -c '" HARROWLENS_PATH " --sim=button watch --interval 5 2>" + err +
                        " | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}'";
  int status = std::system(command.c_str());
  // A shell reports death by a signal as 128 plus its number, 141 for SIGPIPE. An exit code chosen
  // by the tool would be smaller.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
  EXPECT_EQ(hltest::FileBytes(err), "");
}

// A node this user may not open, and what lets them: computed from its owner, group and mode
// and the user's groups. Run as nobody when the tests are root's, since root opens anything.
struct AccessCase {
  std::string name;
  bool ownedByRunner;  // else root's
  // Applied only when the tests run as root, as changing to any group needs that. The cases that
  // run without root belong to the runner, and their modes give the group nothing.
  unsigned gid;
  unsigned mode;
  // The word NODE stands for the path, which is not known before the test runs and is put in
  // there.
  std::string advice;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessTest, AdviceFollowsFromOwnerGroupAndMode) {
  const AccessCase& c = GetParam();
  bool root = getuid() == 0;
  // Skipped and not failed: without root the file cannot be given to root, and the case would test
  // the owner's advice instead.
  if (!root && !c.ownedByRunner) GTEST_SKIP() << "a node that root owns needs the tests to run as root";
  std::string node = hltest::UniqueTempPath("video");
  const RemovedAtEnd removeNode{node};
  hltest::WriteFileBytes(node, "");
  // Under root the tool runs as nobody, so "owned by the runner" has to mean 65534 here and not
  // the user of the test process.
  if (root) chown(node.c_str(), c.ownedByRunner ? 65534 : 0, c.gid);
  chmod(node.c_str(), c.mode);
  std::string advice = std::regex_replace(c.advice, std::regex("NODE"), node);
  // The scenario takes a real path after "closed:" and uses it as device 0, so the advice is
  // worked out from the file prepared above.
  Outcome list = Harrowlens("--sim=closed:" + node + " list", AsNobody());
  Outcome snap = Harrowlens("--sim=closed:" + node + " snap", AsNobody());
  // Searched for, since the listing also holds the camera that opened. The warning of snap below
  // is compared whole.
  EXPECT_NE(list.out.find("not listed: device 0 \"Closed Camera\" (" + node + "): you may not open " + node + ": " + advice),
            std::string::npos)
      << list.out;
  // The node is before the camera chosen: the command names it, and goes on with the next.
  EXPECT_EQ(snap.err, "harrowlens: warning: device 0 \"Closed Camera\" (" + node +
                          ") was passed over, so positions count without it: you may not open " + node + ": " + advice + "\n");
  // Device 1 on the second node, yet camera 0: the closed device shifts the positions just as the
  // stalled one does.
  EXPECT_EQ(snap.out, "camera 0 \"Open Camera\" (" + kNodes[1] + "): snapshot latch clear (0)\n");
  EXPECT_EQ(snap.code, 0);
}

// Begins with a comma because it continues the sentence about the group and its mode. VVVV and
// PPPP are printed as they stand, for the user to replace.
const std::string kUdevRule = ", which no group of yours opens; install a udev rule such as SUBSYSTEM==\"video4linux\", "
                              "ATTRS{idVendor}==\"VVVV\", ATTRS{idProduct}==\"PPPP\", MODE=\"0666\" in "
                              "/etc/udev/rules.d/71-harrowlensio-camera.rules, then sudo udevadm control --reload && sudo udevadm trigger";

// The mode decides the advice. Group video with 0660 may read and write, so joining it helps; with
// 0640 joining would still not allow writing, so the udev rule is given. Group root gets the rule
// even with 0660. The last three cases need the tests to run as root.
INSTANTIATE_TEST_SUITE_P(
    Nodes, AccessTest,
    ::testing::Values(
        // No group to join for the owner of a 0600 file: its mode lets them.
        AccessCase{"OwnersFile", true, 0, 0600,
                   "it is yours with mode 0600, which lets you open it now: its permissions may have changed since, so try again"},
        AccessCase{"OwnersFileWithoutWrite", true, 0, 0400,
                   "it is yours with mode 0400, which does not let you read and write it: chmod u+rw NODE"},
        // Debian's group video, 44.
        AccessCase{"GroupMayReadAndWrite", false, 44, 0660,
                   "it belongs to group video; add yourself to it (sudo usermod -aG video $USER, then log in again)"},
        AccessCase{"GroupMayOnlyRead", false, 44, 0640, "it belongs to group video with mode 0640" + kUdevRule},
        AccessCase{"RootsGroup", false, 0, 0660, "it belongs to group root with mode 0660" + kUdevRule}),
    hltest::CaseName{});
#endif

#if !defined(_WIN32)
// --- bash completion (Linux: bash-completion, as a user has it) ------------------------------

struct CompletionCase {
  std::string name;
  std::string line;  // as typed before TAB, after "harrowlens "
  // The words offered, joined by single spaces in the order of the completion; empty when nothing
  // is offered.
  std::string reply;
};

// The words as bash hands them to a completion: split at spaces, "=" and ":" words of their own.
std::string CompWords(const std::string& line) {
  std::string words = "'" HARROWLENS_PATH "'";
  // Splits as bash does with its usual word breaks: "--sim=b" gives --sim, = and b, and
  // "closed:/dev/nul" gives closed, : and /dev/nul.
  static const std::regex word("[^ =:]+|[=:]+");
  for (std::sregex_iterator m(line.begin(), line.end(), word), end; m != end; ++m) words += " '" + m->str() + "'";
  // After a space the cursor is on a new word that is still empty, and it has to be passed as
  // such: "reg " gives 'reg' and '', which asks for the subcommands and not for an ending of
  // "reg".
  if (line.empty() || line.back() == ' ') words += " ''";
  return words;
}

TEST(CompletionTest, CompletesCommandsOptionsValuesScenariosAndFiles) {
  const std::vector<CompletionCase> cases = {
      {"Commands", "re", "reg"},
      {"AfterTheGlobals", "--sim --json re", "reg"},
      {"Subcommands", "reg ", "read write"},
      {"Help", "he", "help"},
      {"HelpOfACommand", "help eep", "eeprom"},
      {"HelpOfASubcommand", "help eeprom d", "dump"},
      {"CommandOptions", "watch --co", "--count"},
      {"GlobalOptions", "--ca", "--camera"},
      {"Gpio9Values", "gpio9 ", "high low 1 0"},
      {"AfValues", "af s", "single"},
      {"NothingAfterTheLastArgument", "gpio9 high ", ""},
      {"Scenarios", "--sim=", "default button replug none failing stalled short nosensor closed:"},
      {"AScenarioNotACommand", "--sim=b", "button"},
      {"ClosedNodeIsAFile", "--sim=closed:/dev/nul", "/dev/null"},
      {"DumpFile", "eeprom dump /dev/nul", "/dev/null"},
      {"LogFile", "--log /dev/nul", "/dev/null"},
      {"LogFileBeforeACommand", "--sim --log /dev/nul", "/dev/null"},
      {"ValueAfterTheLog", "--log x gpio9 l", "low"},
  };
  // Either file failing to load ends the script with code 1, which the assertion on the status
  // reports before any reply is compared.
  std::string script = "source /usr/share/bash-completion/bash_completion && source " HARROWLENS_COMPLETION " || exit 1\n";
  for (const CompletionCase& c : cases) {
    std::string line = "harrowlens " + c.line;
    // Sets the variables that bash fills in for a completion, with the cursor at the end of the
    // line and the last word as the current one. COMPREPLY is emptied each time so that a case
    // without a reply cannot show the one before. The echo gives one line per case, a blank one
    // for no reply.
    script += "COMP_LINE='" + line + "' COMP_POINT=" + std::to_string(line.size()) + " COMP_WORDS=(" + CompWords(c.line) +
              "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _harrowlens; echo \"${COMPREPLY[*]}\"\n";
  }
  std::string file = hltest::UniqueTempPath("completion");
  const RemovedAtEnd removeFile{file};
  hltest::WriteFileBytes(file, script);
  std::string out = hltest::UniqueTempPath("replies");
  const RemovedAtEnd removeOut{out};
  int status = std::system(("bash " + file + " >" + out + " 2>&1").c_str());
  Lines replies = SplitLines(hltest::FileBytes(out));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "bash-completion missing? (scripts/install-deps installs it)";
  // Replies are matched to cases by their place. Error messages go into the same file, so a stray
  // one changes the count and is caught here.
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].reply) << "harrowlens " << cases[i].line;
  // The global options it offers are those of the help.
  std::set<std::string> offered, helped{"--sim="};
  for (const std::string& option : SplitLines(Harrowlens("--complete -").out)) offered.insert(option);
  // The expression takes the long name of an option indented by two, with or without "-h," before
  // it. Both sides are sets, so order and repetition do not matter.
  for (const std::string& line : SplitLines(Harrowlens("--help").out))
    if (std::smatch m; std::regex_search(line, m, std::regex("^  (-h,)?(--[a-z]+)"))) helped.insert(m[2]);
  EXPECT_EQ(offered, helped);
}
#endif

// --- --trace --------------------------------------------------------------------------------

// One sensor register write through the I2C master: its control register read, then the
// address, count, data and start registers.
Lines SensorWrite(unsigned reg, unsigned value) {
  // The control register is expected to read 0x00. A register read is three requests, so with the
  // six writes below one sensor write makes nine. The register number is split into bytes, low one
  // first: for 0x3022, 0xB446 gets 0x22 and 0xB447 gets 0x30.
  Lines out = Read(0xB482, 0x00);
  for (auto [address, byte] : {std::pair{0xB446u, reg & 0xFF}, {0xB447u, reg >> 8}, {0xB438u, 2u}, {0xB440u, value},
                               {0xB441u, 0u}, {0xB444u, 1u}})
    out.push_back(Write(address, byte));
  return out;
}

TEST(TraceTest, AfSingleShowsTheFourSensorWritesRequestByRequest) {
  Outcome run = Harrowlens("--sim --trace af single");
  ASSERT_EQ(run.code, 0) << run.err;
  // The trace goes to standard error, so the result has to look just as it does without --trace.
  EXPECT_EQ(run.out, CameraA() + ": autofocus set to single (mode 1)\n");
  Lines expected;
  // Order counts: 0x3000 gets 0x20 and then 0x00, and 0x3023 is written before 0x3022. The lists
  // are compared in sequence, so swapped writes fail.
  for (auto [reg, value] : {std::pair{0x3000u, 0x20u}, {0x3000u, 0x00u}, {0x3023u, 0x01u}, {0x3022u, 0x03u}}) {
    Lines one = SensorWrite(reg, value);
    expected.insert(expected.end(), one.begin(), one.end());
  }
  // Four sensor writes of nine requests. This checks the expectation itself, so that a change to
  // the helpers does not quietly shorten what is compared.
  ASSERT_EQ(expected.size(), 36u);
  // Looks at the requests made under this one call; those of the enumeration and the probes are in
  // the same trace but not in this comparison.
  EXPECT_EQ(RequestsOf(run.err, "SetOV5640AFMode(1)"), expected);
}

TEST(TraceTest, RegisterReadShowsItsThreeRequestsInOrder) {
  // The same register on both cameras: the second is reached through the alternate property set
  // and another topology node, so the requests must differ in both.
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
  // Compares whole lines, indent included, and says whether a line occurs, not where. The first
  // and the last line are checked by their place instead.
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("trace    ReadString FriendlyName = \"Plain USB Webcam\" -> " + kOk));
  EXPECT_TRUE(has("trace    QueryControl -> E_NOINTERFACE (0x80004002)"));
  EXPECT_TRUE(has("trace    NodeType node 5 = {941C7AC0-C559-11D0-8A2B-00A0C9255AC1} -> " + kOk));
  // The second bridge camera answers the alternate set only: the probe learns it.
  EXPECT_TRUE(has("trace    KsProperty SET primary selector 4 flags 0x10000002 node 5 data 00 00 00 00 -> "
                  "ERROR_SET_NOT_FOUND (0x80070492)"));
  EXPECT_TRUE(has("trace    KsProperty SET alternate selector 4 flags 0x10000002 node 5 data 00 00 00 00 -> " + kOk));
  // What each device's probe came to, in words, once it is over.
  EXPECT_TRUE(has("trace    device 0 \"Plain USB Webcam\" (" + kNodes[0] + "): passed over: " + kNotUvc));
  // Counted by device number, 2, although list shows this camera at position 1.
  EXPECT_TRUE(has("trace    device 2 \"Bridge Camera B\" (" + kNodes[2] + "): a bridge camera"));
  // Two of the three devices are bridge cameras; the plain webcam is left out of the library's
  // count.
  EXPECT_TRUE(has("trace  GetQRXUVCDevCount() = 2"));
  // The snapshot latch read as set is written back cleared.
  Lines snap = Read(0x8107, 0x01);
  // Four requests in all, the three of the read and this write. A trace without the write back
  // would mean that the latch stays set.
  snap.push_back(Write(0x8107, 0x00));
  EXPECT_EQ(RequestsOf(run.err, "GetSnapLevel()"), snap);
  // Nothing may be traced after it: the COM library is released as the last call of the run.
  EXPECT_EQ(lines.back(), "trace    CoUninitialize");
}

// A reply that fills less than its buffer shows only the bytes it filled.
TEST(TraceTest, AShortReplyShowsOnlyTheBytesItFilled) {
  Outcome run = Harrowlens("--sim=short --trace reg read 0x8107");
  EXPECT_EQ(run.code, 1);
  Lines requests = RequestsOf(run.err, "RegRead(0x8107)");
  // Guards the index below: the read has to get as far as its third request for there to be a
  // reply to look at.
  ASSERT_EQ(requests.size(), 3u) << run.err;
  // The buffer has 4 bytes and the reply filled 2, so two are shown. The request itself reports
  // success; it is the short length that makes the command fail with code 1, as the ShortReply
  // case states in words.
  EXPECT_EQ(requests[2], "GET primary selector 4 flags 0x10000001 node 2 buffer 4 -> data 00 07 " + kOk);
}

}  // namespace
