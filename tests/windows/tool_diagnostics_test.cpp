// harrowlens' bridge diagnostics through Wine's COM runtime: the tool, on its native backend,
// lists the simulated camera filter's devices, and every request each command sends must be
// the one that the same command sends to the tool's own simulated cameras, byte for byte, with
// the same answers; a dump of the filter's serial memory gives its known bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "fake_filter.h"
#include "fake_registry.h"
#include "platform/sim/bridge.h"
#include "support/test_files.h"
#include "tool_run.h"

namespace {

using namespace hltool;

// The simulated cameras' two bridge cameras, as the filter's devices: the same names, nodes,
// property sets and extension-unit classes.
class ToolDiagnostics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A call into the server loads it here, so that the registration names its path.
    ASSERT_EQ(FakeFilterLiveObjects(), 0);
    ASSERT_EQ(FakeRegisterServer(), 1);
    FakeRemoveDevices();
    ASSERT_EQ(FakeAddDevice("dev00", "FriendlyName=Bridge Camera A;Nodes=--x-;Control24=36"), 1);
    ASSERT_EQ(FakeAddDevice("dev01", "FriendlyName=Bridge Camera B;Nodes=-----x-;Answers=alternate"), 1);
  }
  static void TearDownTestSuite() { FakeRemoveDevices(); }
};

// What the lines say after the camera's label: the simulated camera's names its node.
std::string Said(const std::string& out) {
  static const std::regex label("^camera [0-9]+ \"[^\"]*\"( \\([^)]*\\))?: ");
  std::string text;
  for (const std::string& line : SplitLines(out)) text += std::regex_replace(line, label, "") + "\n";
  return text;
}

TEST_F(ToolDiagnostics, EachCommandSendsWhatItSendsToTheSimulatedCamera) {
  const char* const commands[] = {
      "info",
      "sensor read 0x300A --count 2",
      "sensor write 0x3022 3",
      "eeprom read 0x10 --count 3",
      "eeprom write 0x10 1 2",
      "serial read 0xA0 0x10",
      "serial write 0xA0 0x123 0x55",
      "channel read 1 2 5",
      "channel write 0x81 2 5 0x40",
      "block write 0x10 1 2 3",
      "--camera 1 info",
      "--camera 1 block write 0x10 1 2 3",
      "--camera 1 eeprom read 0xFFF0 --count 2",
  };
  for (const char* command : commands) {
    Outcome native = Harrowlens(std::string("--trace --yes ") + command);
    Outcome simulated = Harrowlens(std::string("--sim --trace --yes ") + command);
    ASSERT_EQ(native.code, 0) << command << "\n" << native.err;
    ASSERT_EQ(simulated.code, 0) << command << "\n" << simulated.err;
    Lines requests = CommandRequests(native.err);
    EXPECT_FALSE(requests.empty()) << command;
    EXPECT_EQ(requests, CommandRequests(simulated.err)) << command;
    EXPECT_EQ(Said(native.out), Said(simulated.out)) << command;
    std::printf("requests %-40s windows %3zu\n", command, requests.size());
  }
}

TEST_F(ToolDiagnostics, ADumpGivesTheBytesTheMemoryHolds) {
  std::string file = hltest::UniqueTempPath("dump");
  Outcome run = Harrowlens("eeprom dump " + file + " --size 300");
  ASSERT_EQ(run.code, 0) << run.err;
  std::string expected;
  for (unsigned a = 0; a < 300; ++a) expected += static_cast<char>(sim::SerialMemoryByte(static_cast<std::uint16_t>(a)));
  EXPECT_EQ(hltest::FileBytes(file), expected);
  // A second dump replaces the file.
  run = Harrowlens("eeprom dump " + file + " --size 2");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(hltest::FileBytes(file), expected.substr(0, 2));
  std::remove(file.c_str());
}

}  // namespace
