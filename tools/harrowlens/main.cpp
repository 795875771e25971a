// harrowlens: the command line. Parses and checks every argument, then hands one command to
// RunCommand. A command line that does not parse ends with one line on standard error and exit 2.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "diagnostics.h"
#include "output.h"
#include "scenarios.h"

namespace {

using harrowlens::Options;

struct UsageError {
  std::string message;
};

const std::string kCommandNames = "list, snap, gpio, gpio9, af, watch, reg, info, sensor, eeprom, serial, channel or block";

// What to give after a group's name alone.
const char* const kGroupUsage[][2] = {
    {"reg", "give 'reg read ADDR' or 'reg write ADDR VALUE'"},
    {"sensor", "give 'sensor read ADDR [--count N]' or 'sensor write ADDR VALUE'"},
    {"eeprom", "give 'eeprom read ADDR [--count N]', 'eeprom dump FILE [--size N]' or 'eeprom write ADDR VALUE...'"},
    {"serial", "give 'serial read DEVICE ADDR' or 'serial write DEVICE ADDR VALUE'"},
    {"channel", "give 'channel read N P1 P2' or 'channel write COMMAND P1 P2 VALUE'"},
    {"block", "give 'block write ADDR BYTES...'"},
};

// The bridge diagnostics: the library's internal operations on the chosen camera.
void AddDiagnostics(CLI::App& app, harrowlens::DiagnosticWords& w) {
  const char* address = "address, 0 to 0xFFFF";
  app.add_subcommand("info", "show the bridge's chip id, the sensor id and which probe accepts it, and control 7");
  CLI::App* sensor = app.add_subcommand("sensor", "read or write the image sensor's registers through the bridge's I2C master");
  sensor->require_subcommand(1);
  CLI::App* sensorRead = sensor->add_subcommand("read", "read 1 to 4 bytes from sensor register ADDR on");
  sensorRead->add_option("ADDR", w.address, "sensor register address, 0 to 0xFFFF")->required();
  sensorRead->add_option("--count", w.count, "how many bytes, 1 to 4 (default 1)")->type_name("N");
  CLI::App* sensorWrite = sensor->add_subcommand("write", "write a sensor register (two data bytes: VALUE's low byte at ADDR, its high byte at ADDR + 1)");
  sensorWrite->add_option("ADDR", w.address, "sensor register address, 0 to 0xFFFF")->required();
  sensorWrite->add_option("VALUE", w.value, "value, 0 to 0xFFFF")->required();
  CLI::App* eeprom = app.add_subcommand("eeprom", "read, dump or write the serial memory behind control 5");
  eeprom->require_subcommand(1);
  CLI::App* eepromRead = eeprom->add_subcommand("read", "read serial-memory bytes");
  eepromRead->add_option("ADDR", w.address, address)->required();
  eepromRead->add_option("--count", w.count, "how many bytes, 1 to 256 (default 1)")->type_name("N");
  CLI::App* dump = eeprom->add_subcommand("dump", "copy the serial memory from address 0 into FILE");
  dump->add_option("FILE", w.file, "the file to write; replaced only once every byte was read")->required();
  dump->add_option("--size", w.size, "how many bytes, 1 to 65536 (default 256)")->type_name("N");
  CLI::App* eepromWrite = eeprom->add_subcommand("write", "write serial-memory bytes from ADDR on");
  eepromWrite->add_option("ADDR", w.address, address)->required();
  eepromWrite->add_option("VALUE", w.bytes, "1 to 256 bytes, each 0 to 0xFF")->required();
  CLI::App* serial = app.add_subcommand("serial", "read or write a byte through the bridge's second serial engine");
  serial->require_subcommand(1);
  CLI::App* serialRead = serial->add_subcommand("read", "read a byte of a serial-bus device");
  serialRead->add_option("DEVICE", w.device, "device byte, 0 to 0xFF")->required();
  serialRead->add_option("ADDR", w.address, address)->required();
  CLI::App* serialWrite = serial->add_subcommand("write", "write a byte of a serial-bus device");
  serialWrite->add_option("DEVICE", w.device, "device byte, 0 to 0xFF")->required();
  serialWrite->add_option("ADDR", w.address, address)->required();
  serialWrite->add_option("VALUE", w.value, "value, 0 to 0xFF")->required();
  CLI::App* channel = app.add_subcommand("channel", "read or write a channel register of control 8");
  channel->require_subcommand(1);
  CLI::App* channelRead = channel->add_subcommand("read", "read register N of channel (P1, P2)");
  channelRead->add_option("N", w.channel, "register, 1 to 3")->required();
  channelRead->add_option("P1", w.p1, "0 to 0xFF")->required();
  channelRead->add_option("P2", w.p2, "0 to 0xFF")->required();
  CLI::App* channelWrite = channel->add_subcommand("write", "send a channel write command (0x81 to 0x83 write registers 1 to 3)");
  channelWrite->add_option("COMMAND", w.channel, "command byte, 0 to 0xFF")->required();
  channelWrite->add_option("P1", w.p1, "0 to 0xFF")->required();
  channelWrite->add_option("P2", w.p2, "0 to 0xFF")->required();
  channelWrite->add_option("VALUE", w.value, "value, 0 to 0xFF")->required();
  CLI::App* block = app.add_subcommand("block", "write a block by the path of the camera's extension-unit class");
  block->require_subcommand(1);
  CLI::App* blockWrite = block->add_subcommand("write", "write 1 to 32 bytes from ADDR on");
  blockWrite->add_option("ADDR", w.address, address)->required();
  blockWrite->add_option("BYTES", w.bytes, "1 to 32 bytes, each 0 to 0xFF")->required();
  blockWrite->add_flag("--setup", w.setup, "on the long-block path, add 0x810E := 0x04 to the setup after attach");
}

[[noreturn]] void Fail(const std::string& message) { throw UsageError{message}; }

// A whole number from min to max, in decimal or as 0x hex; anything else is a usage error naming
// what and the accepted range.
std::uint32_t Number(const std::string& what, const std::string& text, std::uint32_t min, std::uint32_t max,
                     bool hexRange) {
  char range[64];
  std::snprintf(range, sizeof range, hexRange ? "%u to 0x%X" : "%u to %u", min, max);
  std::string accepted = std::string("give ") + range + ", in decimal or as 0x hex";
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  if (!text.empty() && text[0] == '-') throw UsageError{what + " '" + text + "' is negative: " + accepted};
  bool valid = !digits.empty();
  for (char c : digits) valid = valid && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
  if (!valid) throw UsageError{what + " '" + text + "' is not a number: " + accepted};
  unsigned long long value = 0;
  for (char c : digits) {
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    if (value > max) throw UsageError{what + " '" + text + "' is out of range: " + accepted};
  }
  if (value < min) throw UsageError{what + " '" + text + "' is out of range: " + accepted};
  return static_cast<std::uint32_t>(value);
}

// The deepest command that the parser entered, as the user types it ("reg read").
std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app; ; ) {
    auto chosen = at->get_subcommands();
    if (chosen.empty()) return path;
    at = chosen.front();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
}

// An argument that no command or option took, as the user should read it.
std::string Unexpected(const std::string& argument, bool atTop) {
  if (argument.size() > 1 && argument[0] == '-') return "unknown option '" + argument + "'";
  if (atTop) return "unknown command '" + argument + "': give " + kCommandNames;
  return "unexpected argument '" + argument + "'";
}

// helpOf: the command whose help the message points to; empty for the tool's own.
int UsageFailure(const std::string& command, const std::string& message, bool json, const std::string& helpOf) {
  harrowlens::Report report;
  report.json = json;
  if (!command.empty()) report.document["command"] = command;
  std::string help = helpOf.empty() ? "harrowlens --help" : "harrowlens " + helpOf + " --help";
  return harrowlens::Finish(report, harrowlens::kUsage, message + "; see '" + help + "'");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Asks a camera that carries the bridge chip for its snapshot button, GPIO and autofocus,\n"
               "through the Harrowlensio library.",
               "harrowlens"};
  app.set_version_flag("--version", std::string("harrowlens ") + HARROWLENS_VERSION);
  app.require_subcommand(1);
  app.fallthrough();

  Options o;
  std::string scenario;
  std::string camera = "0";
  // A flag whose value comes only after "=", so that "--sim list" is the default scenario's list.
  CLI::Option* sim = app.add_flag("--sim{default}", scenario,
                                  std::string("run on simulated cameras instead of the platform; --sim=SCENARIO picks ") +
                                      harrowlens::kScenarioNames);
  app.add_option("--camera", camera, "the listed camera to act on (position from 0; default 0)")->type_name("N");
  app.add_flag("--trace", o.trace, "print every platform call and request on standard error");
  app.add_option("--log", o.logPath, "append the library's own log to FILE")->type_name("FILE");
  app.add_flag("--json", o.json, "print one JSON document on standard output");
  app.add_flag("--yes", o.yes, "do not ask before a command that writes the camera (needed when standard input is not a terminal)");

  app.add_subcommand("list", "list the cameras with their names, extension node and property set, and why others were not listed");
  app.add_subcommand("snap", "read and clear the snapshot latch");
  app.add_subcommand("gpio", "read and clear the snapshot and GPIO latches");
  std::string level;
  app.add_subcommand("gpio9", "drive GPIO9")->add_option("LEVEL", level, "high, low, 1 or 0")->required();
  std::string mode;
  app.add_subcommand("af", "set the sensor's autofocus mode, or trigger a focus")
      ->add_option("MODE", mode, "single (or 1), continuous (or 2), or trigger")->required();
  CLI::App* watch = app.add_subcommand("watch", "print one timestamped line per latch event until Ctrl+C or N events");
  std::string interval = "100";
  std::string count;
  watch->add_option("--interval", interval, "poll every MS milliseconds (default 100)")->type_name("MS");
  watch->add_option("--count", count, "stop after N events")->type_name("N");
  CLI::App* reg = app.add_subcommand("reg", "read or write a bridge register (bring-up)");
  reg->require_subcommand(1);
  std::string address;
  std::string value;
  reg->add_subcommand("read", "read a bridge register")->add_option("ADDR", address, "register address, 0 to 0xFFFF")->required();
  CLI::App* write = reg->add_subcommand("write", "write a bridge register and read it back");
  write->add_option("ADDR", address, "register address, 0 to 0xFFFF")->required();
  write->add_option("VALUE", value, "value, 0 to 0xFF")->required();
  harrowlens::DiagnosticWords words;
  AddDiagnostics(app, words);

  bool json = false;
  for (int i = 1; i < argc; ++i) json = json || std::string(argv[i]) == "--json";
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string command = CommandPath(app);
    std::string message = e.what();
    // The first argument, in command-line order, that nothing took.
    std::vector<std::string> extras = app.remaining(true);
    for (int i = argc - 1; i > 0; --i)
      if (std::find(extras.begin(), extras.end(), argv[i]) != extras.end()) message = Unexpected(argv[i], command.empty());
    if (extras.empty() && command.empty()) message = "give a command: " + kCommandNames;
    for (const auto& group : kGroupUsage)
      if (extras.empty() && command == group[0]) message = group[1];
    return UsageFailure(command, message, json, command);
  }

  o.command = CommandPath(app);
  harrowlens::DiagnosticArgs diagnostic;
  o.diagnostic = &diagnostic;
  try {
    if (sim->count() > 0) {
      if (scenario != "default" && scenario != "button" && scenario != "none" && scenario != "failing")
        throw UsageError{"--sim: unknown scenario '" + scenario + "': choose " + harrowlens::kScenarioNames};
      o.scenario = scenario;
    }
    o.camera = Number("--camera", camera, 0, 0xFFFFFFFFu, false);
    if (o.command == "gpio9") {
      if (level == "high" || level == "1") o.high = true;
      else if (level != "low" && level != "0") throw UsageError{"LEVEL '" + level + "' is not a level: give high, low, 1 or 0"};
    } else if (o.command == "af") {
      if (mode == "single" || mode == "1") o.afMode = 1;
      else if (mode == "continuous" || mode == "2") o.afMode = 2;
      else if (mode != "trigger") throw UsageError{"MODE '" + mode + "' is not a mode: give single, continuous, 1, 2 or trigger"};
    } else if (o.command == "watch") {
      o.intervalMs = Number("--interval", interval, 1, 60000, false);
      if (!count.empty()) o.count = Number("--count", count, 1, 1000000, false);
    } else if (o.command == "reg read" || o.command == "reg write") {
      o.address = static_cast<std::uint16_t>(Number("ADDR", address, 0, 0xFFFF, true));
      if (o.command == "reg write") o.value = static_cast<std::uint8_t>(Number("VALUE", value, 0, 0xFF, true));
    } else if (harrowlens::IsDiagnostic(o.command)) {
      harrowlens::CheckDiagnostic(o.command, words, diagnostic, Number, Fail);
    }
  } catch (const UsageError& e) {
    bool global = e.message.rfind("--sim", 0) == 0 || e.message.rfind("--camera", 0) == 0;
    return UsageFailure(o.command, e.message, json, global ? "" : o.command);
  }
  return harrowlens::RunCommand(o);
}
