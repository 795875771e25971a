// The commands of the tool, one row each.
#include "command_table.h"

#include "handlers.h"

namespace harrowlens {

// Holds the tool's commands as data, from which ParseCommandLine builds the parser and the help.
// It walks the rows in order, registers each under its parent, and stores the words of each
// argument under the argument's name. Once parsing is done, FindCommand turns the typed path back
// into its row, whose prepare function checks those words and returns the action to run.
// TakesNextWord and CommandsUnder answer questions about the command line's shape, for the help
// word and for error messages.
const std::vector<Command>& Commands() {
  // A name with a space is a subcommand, and its group row must stand before it: ParseCommandLine
  // looks the parent up among the rows already added, and would get a null pointer for "reg read"
  // if "reg" came later. Group rows have no prepare, since the parser demands a subcommand below
  // them. An argument whose name starts with '-' is optional, any other is required. These names
  // are also the keys that the prepare functions look up, so renaming "MODE" here alone would
  // leave PrepareAutofocus with an empty word.
  static const std::vector<Command> kCommands = {
      {.name = "list",
       .summary = "list the cameras with their names, nodes and extension units, and why others were not listed",
       .prepare = PrepareList,
       .fields = {{"cameras", "the listed cameras: position, name, path and what the probe learned"},
                  {"notListed", "the devices passed over: device, name, path, reason"}},
       .choosesCamera = false},
      {.name = "snap",
       .summary = "read and clear the snapshot latch",
       .prepare = PrepareSnap,
       .fields = {{"snapshotLatch", "true when the latch was set (it is now cleared)"}}},
      {.name = "gpio",
       .summary = "read and clear the snapshot and GPIO latches",
       .prepare = PrepareGpio,
       .fields = {{"status", "the latch bits as GetGPIOStatus answers them"},
                  {"snapshotLatch", "bit 0"},
                  {"gpioLatch", "bit 2"}}},
      {.name = "gpio9",
       .summary = "drive GPIO9",
       .arguments = {{.name = "LEVEL", .help = "high, low, 1 or 0", .values = kGpio9Levels}},
       .prepare = PrepareGpio9,
       .fields = {{"gpio9", "\"high\" or \"low\""}}},
      {.name = "af",
       .summary = "set the sensor's autofocus mode, or trigger a focus",
       .arguments = {{.name = "MODE", .help = "single (or 1), continuous (or 2), or trigger", .values = kAutofocusModes}},
       .prepare = PrepareAutofocus,
       .fields = {{"autofocus", "\"single\", \"continuous\" or \"trigger\""}, {"mode", "1 or 2, unless a trigger"}}},
      {.name = "watch",
       .summary = "print one timestamped line per latch event, and when the camera is lost and back, until Ctrl+C or N events",
       .arguments = {{.name = "--interval", .help = "poll every MS milliseconds (default 100)", .typeName = "MS", .fallback = "100"},
                     {.name = "--count", .help = "stop after N latch events", .typeName = "N"},
                     {.name = "--exit-on-loss", .help = "exit 1 at the first failed request instead of waiting for the camera", .flag = true}},
       .prepare = PrepareWatch,
       .fields = {{"time", "of the event, ISO 8601 with milliseconds and zone"},
                  {"event", "\"snapshot button pressed\", \"GPIO latch set\", \"camera lost\" or \"camera back\""},
                  {"reason", "camera lost: the request that failed, in words; camera back: \"listed again\""},
                  {"intervalMs", "in the last line: the interval"},
                  {"events", "in the last line: how many events were seen"},
                  {"interrupted", "in the last line: true when Ctrl+C or a signal stopped it"}}},
      {.name = "reg", .summary = "read or write a bridge register (bring-up)"},
      {.name = "reg read",
       .summary = "read a bridge register",
       .arguments = {{.name = "ADDR", .help = "register address, 0 to 0xFFFF"}},
       .prepare = PrepareRegRead,
       .fields = {{"address", "the register"}, {"value", "what it holds"}}},
      {.name = "reg write",
       .summary = "write a bridge register and read it back",
       .arguments = {{.name = "ADDR", .help = "register address, 0 to 0xFFFF"}, {.name = "VALUE", .help = "value, 0 to 0xFF"}},
       .prepare = PrepareRegWrite,
       .fields = {{"address", "the register"}, {"wrote", "the value written"}, {"readBack", "what it holds after"}}},
      {.name = "info",
       .summary = "show the bridge's chip id, the sensor's id and which identity probe accepts it, and control 7",
       .prepare = PrepareInfo,
       .fields = {{"chipId", "registers 0xB00A and 0xB00B"},
                  {"sensorId", "the two bytes at sensor address 0"},
                  {"sensorIdRead", "false when that read ended in an I2C error"},
                  {"sensorKindA", "the first probe (chip 0x8A 0x33, sensor 0x1801) accepts the camera"},
                  {"sensorKindB", "the second probe (chip 0x8A 0x33, sensor 0x3356 or 0x3256) accepts it"},
                  {"control7", "the four bytes of control 7"}}},
      {.name = "sensor", .summary = "read or write the image sensor's registers through the bridge's I2C master"},
      {.name = "sensor read",
       .summary = "read 1 to 4 bytes from sensor register ADDR on",
       .arguments = {{.name = "ADDR", .help = "sensor register address, 0 to 0xFFFF"},
                     {.name = "--count", .help = "how many bytes, 1 to 4 (default 1)", .typeName = "N", .fallback = "1"}},
       .prepare = PrepareSensorRead,
       .fields = {{"address", "the first register"}, {"bytes", "what the sensor answered"}, {"i2cStatus", "the I2C master's status"}}},
      {.name = "sensor write",
       .summary = "write a sensor register: VALUE's low byte at ADDR, its high byte at ADDR + 1, as the library writes",
       .arguments = {{.name = "ADDR", .help = "sensor register address, 0 to 0xFFFF"}, {.name = "VALUE", .help = "0 to 0xFFFF"}},
       .prepare = PrepareSensorWrite,
       .fields = {{"address", "the register"}, {"wrote", "the two bytes sent"}, {"i2cStatus", "the I2C master's status"}},
       .writes = "the image sensor's registers"},
      {.name = "eeprom", .summary = "read, dump or write the serial memory behind control 5"},
      {.name = "eeprom read",
       .summary = "read serial-memory bytes from ADDR on",
       .arguments = {{.name = "ADDR", .help = "address, 0 to 0xFFFF"},
                     {.name = "--count", .help = "how many bytes, 1 to 256 (default 1)", .typeName = "N", .fallback = "1"}},
       .prepare = PrepareEepromRead,
       .fields = {{"address", "the first address"}, {"bytes", "what the memory holds"}}},
      {.name = "eeprom dump",
       .summary = "copy the serial memory from address 0 into FILE (two USB requests a byte)",
       .arguments = {{.name = "FILE", .help = "the file to write; replaced only once every byte was read", .file = true},
                     {.name = "--size", .help = "how many bytes, 1 to 65536 (default 256)", .typeName = "N", .fallback = "256"}},
       .prepare = PrepareEepromDump,
       .fields = {{"file", "FILE"}, {"size", "the bytes written to it"}}},
      {.name = "eeprom write",
       .summary = "write serial-memory bytes from ADDR on",
       .arguments = {{.name = "ADDR", .help = "address, 0 to 0xFFFF"}, {.name = "VALUE", .help = "1 to 256 bytes, each 0 to 0xFF", .many = true}},
       .prepare = PrepareEepromWrite,
       .fields = {{"address", "the first address"}, {"wrote", "the bytes"}},
       .writes = "the serial memory (from which the camera may boot)"},
      {.name = "serial", .summary = "read or write a byte through the bridge's second serial engine"},
      {.name = "serial read",
       .summary = "read a byte of a device on the bridge's serial bus",
       .arguments = {{.name = "DEVICE", .help = "device byte, 0 to 0xFF"}, {.name = "ADDR", .help = "address, 0 to 0xFFFF"}},
       .prepare = PrepareSerialRead,
       .fields = {{"device", "the device byte"}, {"address", "the address"}, {"value", "the byte read"}}},
      {.name = "serial write",
       .summary = "write a byte of a device on the bridge's serial bus",
       .arguments = {{.name = "DEVICE", .help = "device byte, 0 to 0xFF"}, {.name = "ADDR", .help = "address, 0 to 0xFFFF"},
                     {.name = "VALUE", .help = "0 to 0xFF"}},
       .prepare = PrepareSerialWrite,
       .fields = {{"device", "the device byte"}, {"address", "the address"}, {"wrote", "the byte written"}},
       .writes = "a device on the bridge's serial bus"},
      {.name = "channel", .summary = "read or write a channel register of control 8"},
      {.name = "channel read",
       .summary = "read register N of channel (P1, P2)",
       .arguments = {{.name = "N", .help = "register, 1 to 3"}, {.name = "P1", .help = "0 to 0xFF"}, {.name = "P2", .help = "0 to 0xFF"}},
       .prepare = PrepareChannelRead,
       .fields = {{"register", "N"}, {"p1", "P1"}, {"p2", "P2"}, {"value", "what the register holds"}}},
      {.name = "channel write",
       .summary = "send a channel write command (0x81 to 0x83 write registers 1 to 3 of channel (P1, P2))",
       .arguments = {{.name = "COMMAND", .help = "command byte, 0 to 0xFF"}, {.name = "P1", .help = "0 to 0xFF"},
                     {.name = "P2", .help = "0 to 0xFF"}, {.name = "VALUE", .help = "0 to 0xFF"}},
       .prepare = PrepareChannelWrite,
       .fields = {{"commandByte", "COMMAND"}, {"p1", "P1"}, {"p2", "P2"}, {"wrote", "VALUE"}},
       .writes = "a channel register"},
      {.name = "block", .summary = "write a block by the path of the camera's extension-unit class"},
      {.name = "block write",
       .summary = "write 1 to 32 bytes from ADDR on, by the path that the camera's class takes",
       .arguments = {{.name = "ADDR", .help = "address, 0 to 0xFFFF"}, {.name = "BYTES", .help = "1 to 32 bytes, each 0 to 0xFF", .many = true},
                     {.name = "--setup", .help = "on the long-block path, add 0x810E := 0x04 to the setup after attach", .flag = true}},
       .prepare = PrepareBlockWrite,
       .fields = {{"address", "the first address"}, {"wrote", "the bytes"}, {"path", "\"byte-wise serial-memory\", \"short-block\" or \"long-block\""}},
       .writes = "memory through the block path"},
  };
  // The table is built on the first call, not at program start, because it uses kAutofocusModes, a
  // vector defined in another source file, and the order in which such objects are constructed
  // across files is not fixed. Returning a reference matters too: FindCommand hands out addresses
  // of rows, which would dangle if each call made a copy.
  return kCommands;
}

// Matches the full path, so "reg read" finds its row but "read" alone gives null. The pointer
// stays valid for the rest of the program as long as the table is not changed, which lets
// ParseCommandLine keep it in line.command.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

// Lets WithHelpWord step over an option's value when it looks for the word "help": in "--camera
// help list" the word "help" is a camera name, and the scan goes on at "list". A global option
// that takes its value as a separate word must be added here as well as in ParseCommandLine. --sim
// is absent because its value follows "=", and --interval or --count because the scan has stopped
// at the command before reaching them.
bool TakesNextWord(const std::string& word) { return word == "--camera" || word == "--log"; }

// Gives the last words of the commands directly below path, in table order: "" yields "list",
// "snap" and the other top-level names, "reg" yields "read" and "write". A command without
// subcommands, or an unknown path, yields an empty list; ParseCommandLine relies on this to tell a
// missing subcommand from other errors.
std::vector<std::string> CommandsUnder(const std::string& path) {
  std::vector<std::string> words;
  for (const Command& c : Commands()) {
    std::string name = c.name;
    // Splitting at the last space must agree with the split in ParseCommandLine, or the names
    // offered here would differ from those the parser accepts.
    std::size_t space = name.rfind(' ');
    // A name without a space needs its own case: substr(0, npos) would return the whole name,
    // making "list" its own parent and leaving it out of the top level.
    std::string parent = space == std::string::npos ? "" : name.substr(0, space);
    if (parent == path) words.push_back(space == std::string::npos ? name : name.substr(space + 1));
  }
  return words;
}

}  // namespace harrowlens
