// The commands of the tool, one row each.
#include "command_table.h"

#include "arguments.h"
#include "handlers.h"

namespace harrowlens {

const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {.name = "list",
       .summary = "list the cameras with their names, nodes and extension units, and why others were not listed",
       .run = ListCameras,
       .fields = {{"cameras", "the listed cameras: position, name, path and what the probe learned"},
                  {"notListed", "the devices passed over: device, name, path, reason"},
                  {"log", "what the library logged during the enumeration"}},
       .choosesCamera = false},
      {.name = "snap",
       .summary = "read and clear the snapshot latch",
       .run = ReadSnapshot,
       .fields = {{"snapshotLatch", "true when the latch was set (it is now cleared)"}}},
      {.name = "gpio",
       .summary = "read and clear the snapshot and GPIO latches",
       .run = ReadGpio,
       .fields = {{"status", "the latch bits as GetGPIOStatus answers them"},
                  {"snapshotLatch", "bit 0"},
                  {"gpioLatch", "bit 2"}}},
      {.name = "gpio9",
       .summary = "drive GPIO9",
       .arguments = {{.name = "LEVEL", .help = "high, low, 1 or 0"}},
       .check =
           [](Options& o) {
             const std::string& level = o.words["LEVEL"];
             if (level == "high" || level == "1") o.high = true;
             else if (level != "low" && level != "0")
               throw UsageError{"LEVEL '" + level + "' is not a level: give high, low, 1 or 0", {}};
           },
       .run = DriveGpio9,
       .fields = {{"gpio9", "\"high\" or \"low\""}}},
      {.name = "af",
       .summary = "set the sensor's autofocus mode, or trigger a focus",
       .arguments = {{.name = "MODE", .help = "single (or 1), continuous (or 2), or trigger"}},
       .check =
           [](Options& o) {
             const std::string& mode = o.words["MODE"];
             if (mode == "single" || mode == "1") o.afMode = 1;
             else if (mode == "continuous" || mode == "2") o.afMode = 2;
             else if (mode != "trigger")
               throw UsageError{"MODE '" + mode + "' is not a mode: give single, continuous, 1, 2 or trigger", {}};
           },
       .run = SetAutofocus,
       .fields = {{"autofocus", "\"single\", \"continuous\" or \"trigger\""}, {"mode", "1 or 2, unless a trigger"}}},
      {.name = "watch",
       .summary = "print one timestamped line per latch event until Ctrl+C or N events",
       .arguments = {{.name = "--interval", .help = "poll every MS milliseconds (default 100)", .typeName = "MS", .fallback = "100"},
                     {.name = "--count", .help = "stop after N events", .typeName = "N"}},
       .check =
           [](Options& o) {
             o.intervalMs = Number("--interval", o.words["--interval"], 1, 60000);
             if (!o.words["--count"].empty()) o.count = Number("--count", o.words["--count"], 1, 1000000);
           },
       .run = WatchLatches,
       .fields = {{"time", "of the event, ISO 8601 with milliseconds and zone"},
                  {"event", "\"snapshot button pressed\" or \"GPIO latch set\""},
                  {"intervalMs", "in the last line: the interval"},
                  {"events", "in the last line: how many events were seen"},
                  {"interrupted", "in the last line: true when Ctrl+C or a signal stopped it"}}},
      {.name = "reg", .summary = "read or write a bridge register (bring-up)"},
      {.name = "reg read",
       .summary = "read a bridge register",
       .arguments = {{.name = "ADDR", .help = "register address, 0 to 0xFFFF"}},
       .check = [](Options& o) { o.address = static_cast<std::uint16_t>(Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true)); },
       .run = ReadRegister,
       .fields = {{"address", "the register"}, {"value", "what it holds"}}},
      {.name = "reg write",
       .summary = "write a bridge register and read it back",
       .arguments = {{.name = "ADDR", .help = "register address, 0 to 0xFFFF"}, {.name = "VALUE", .help = "value, 0 to 0xFF"}},
       .check =
           [](Options& o) {
             o.address = static_cast<std::uint16_t>(Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true));
             o.value = static_cast<std::uint8_t>(Number("VALUE", o.words["VALUE"], 0, 0xFF, true));
           },
       .run = WriteRegister,
       .fields = {{"address", "the register"}, {"wrote", "the value written"}, {"readBack", "what it holds after"}}},
  };
  return kCommands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace harrowlens
