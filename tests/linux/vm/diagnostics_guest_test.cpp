// Runs inside the guest: harrowlens' bridge diagnostics on the real uvcvideo driver against the
// emulated camera of the diagnostics scenario (port 0), each compared with the same command on
// the tool's simulated camera of the same class (camera 1 of --sim: alternate set, short-block).
// The extension-unit requests that reach the camera must be the simulated camera's, byte for
// byte and answer for answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines ReadLines(const std::string& path) {
  std::ifstream in(path);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool; its standard error (the trace) lands in *err.
int Tool(const std::string& args, std::string* err) {
  int status = std::system(("/bin/harrowlens " + args + " </dev/null >/tmp/tool.out 2>/tmp/tool.err").c_str());
  *err = Slurp("/tmp/tool.err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The simulated camera's requests after the attach as "SET4 20 0F 81 24" and "GET4 00 4D B0 02".
Lines Simulated(const std::string& trace) {
  Lines out;
  bool inside = false;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("trace  AttachUVCDeviceByIndex(", 0) == 0 && line.find(" = 1") != std::string::npos) inside = true;
    else if (line == "trace  DetachUVCDeviceALL()") inside = false;
    if (!inside || line.rfind("trace    KsProperty ", 0) != 0) continue;
    std::istringstream words(line.substr(20));
    std::string kind, set, word, selector;
    words >> kind >> set >> word >> selector;
    if (kind != "SET" && kind != "GET") continue;
    std::size_t data = line.find(" data ") + 6;
    std::size_t end = kind == "SET" ? line.find(" -> ", data) : line.find(" S_OK", data);
    out.push_back(kind + selector + " " + line.substr(data, end - data));
  }
  return out;
}

// The camera's extension-unit requests since line from of its log, in the same words.
Lines Received(std::size_t from) {
  Lines out;
  Lines lines = ReadLines("/tmp/cam0.log");
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    bool set = l.rfind("class SET_CUR if=0 ", 0) == 0, get = l.rfind("class GET_CUR if=0 ", 0) == 0;
    if ((!set && !get) || l.find(" unit=0 ") != std::string::npos) continue;
    std::size_t sel = l.find(" sel=") + 5;
    std::string selector = l.substr(sel, l.find(' ', sel) - sel);
    std::string key = set ? " data=" : " answer=";
    std::size_t data = l.find(key) + key.size();
    std::size_t end = set ? l.find(" ->", data) : l.size();
    out.push_back((set ? "SET" : "GET") + selector + " " + l.substr(data, end - data));
  }
  return out;
}

// Each command in turn, the reads before the writes, which keep off the 256 bytes that the dump
// compares. Before each, the I2C control register is put back as at power-up, since the simulated
// camera starts afresh for every command and the emulated one keeps what the last command left.
TEST(Diagnostics, EachCommandSendsTheSimulatedCamerasRequestsThroughTheDriver) {
  const char* const commands[] = {
      "info",
      "sensor read 0x300A --count 2",
      "sensor read 0x0000 --count 4",
      "eeprom read 0x10 --count 3",
      "serial read 0xA0 0x10",
      "channel read 1 2 5",
      "sensor write 0x3022 3",
      "eeprom write 0x200 1 2",
      "serial write 0xA0 0x123 0x55",
      "channel write 0x81 2 5 0x40",
      "block write 0x10 1 2 3",
  };
  for (const char* command : commands) {
    std::ofstream("/tmp/cam0.ctl") << "reg b482 00\n";
    std::string simulatedTrace, nativeTrace;
    ASSERT_EQ(Tool(std::string("--sim --camera 1 --trace --yes ") + command, &simulatedTrace), 0) << command << simulatedTrace;
    std::size_t mark = ReadLines("/tmp/cam0.log").size();
    ASSERT_EQ(Tool(std::string("--trace --yes ") + command, &nativeTrace), 0) << command << nativeTrace;
    Lines received = Received(mark);
    // The enumeration's own requests come first: the command's are the last ones.
    Lines wanted = Simulated(simulatedTrace);
    ASSERT_GE(received.size(), wanted.size()) << command;
    Lines tail(received.end() - static_cast<std::ptrdiff_t>(wanted.size()), received.end());
    EXPECT_EQ(tail, wanted) << command;
    int windows = 0;
    for (const std::string& l : wanted) windows += l.rfind("GET", 0) == 0 ? 2 : 1;
    std::printf("requests %-34s linux %3zu  windows %3d\n", command, wanted.size(), windows);
  }
}

TEST(Diagnostics, ADumpOfTheSerialMemoryGivesItsKnownBytes) {
  std::string trace;
  ASSERT_EQ(Tool("--sim --camera 1 eeprom dump /tmp/simulated.bin", &trace), 0) << trace;
  ASSERT_EQ(Tool("eeprom dump /tmp/emulated.bin", &trace), 0) << trace;
  std::string known = Slurp("/tmp/simulated.bin");
  ASSERT_EQ(known.size(), 256u);
  EXPECT_EQ(Slurp("/tmp/emulated.bin"), known);
}

}  // namespace
