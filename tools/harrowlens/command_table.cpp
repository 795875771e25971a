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
       .summary = "print one timestamped line per latch event, and when the camera is lost and back, until Ctrl+C or N events",
       .arguments = {{.name = "--interval", .help = "poll every MS milliseconds (default 100)", .typeName = "MS", .fallback = "100"},
                     {.name = "--count", .help = "stop after N latch events", .typeName = "N"},
                     {.name = "--exit-on-loss", .help = "exit 1 at the first failed request instead of waiting for the camera", .flag = true}},
       .check =
           [](Options& o) {
             o.intervalMs = Number("--interval", o.words["--interval"], 1, 60000);
             if (!o.words["--count"].empty()) o.count = Number("--count", o.words["--count"], 1, 1000000);
             o.exitOnLoss = !o.words["--exit-on-loss"].empty();
           },
       .run = WatchLatches,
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
      {.name = "info",
       .summary = "show the bridge's chip id, the sensor's id and which identity probe accepts it, and control 7",
       .run = ShowInfo,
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
       .check = CheckSensorRead,
       .run = ReadSensor,
       .fields = {{"address", "the first register"}, {"bytes", "what the sensor answered"}, {"i2cStatus", "the I2C master's status"}}},
      {.name = "sensor write",
       .summary = "write a sensor register: VALUE's low byte at ADDR, its high byte at ADDR + 1, as the library writes",
       .arguments = {{.name = "ADDR", .help = "sensor register address, 0 to 0xFFFF"}, {.name = "VALUE", .help = "0 to 0xFFFF"}},
       .check = CheckSensorWrite,
       .run = WriteSensor,
       .fields = {{"address", "the register"}, {"wrote", "the two bytes sent"}, {"i2cStatus", "the I2C master's status"}},
       .writes = "the image sensor's registers"},
      {.name = "eeprom", .summary = "read, dump or write the serial memory behind control 5"},
      {.name = "eeprom read",
       .summary = "read serial-memory bytes from ADDR on",
       .arguments = {{.name = "ADDR", .help = "address, 0 to 0xFFFF"},
                     {.name = "--count", .help = "how many bytes, 1 to 256 (default 1)", .typeName = "N", .fallback = "1"}},
       .check = CheckEepromRead,
       .run = ReadEeprom,
       .fields = {{"address", "the first address"}, {"bytes", "what the memory holds"}}},
      {.name = "eeprom dump",
       .summary = "copy the serial memory from address 0 into FILE (two USB requests a byte)",
       .arguments = {{.name = "FILE", .help = "the file to write; replaced only once every byte was read"},
                     {.name = "--size", .help = "how many bytes, 1 to 65536 (default 256)", .typeName = "N", .fallback = "256"}},
       .check = CheckEepromDump,
       .run = DumpEeprom,
       .fields = {{"file", "FILE"}, {"size", "the bytes written to it"}}},
      {.name = "eeprom write",
       .summary = "write serial-memory bytes from ADDR on",
       .arguments = {{.name = "ADDR", .help = "address, 0 to 0xFFFF"}, {.name = "VALUE", .help = "1 to 256 bytes, each 0 to 0xFF", .many = true}},
       .check = CheckEepromWrite,
       .run = WriteEeprom,
       .fields = {{"address", "the first address"}, {"wrote", "the bytes"}},
       .writes = "the serial memory (from which the camera may boot)"},
      {.name = "serial", .summary = "read or write a byte through the bridge's second serial engine"},
      {.name = "serial read",
       .summary = "read a byte of a device on the bridge's serial bus",
       .arguments = {{.name = "DEVICE", .help = "device byte, 0 to 0xFF"}, {.name = "ADDR", .help = "address, 0 to 0xFFFF"}},
       .check = CheckSerialRead,
       .run = ReadSerial,
       .fields = {{"device", "the device byte"}, {"address", "the address"}, {"value", "the byte read"}}},
      {.name = "serial write",
       .summary = "write a byte of a device on the bridge's serial bus",
       .arguments = {{.name = "DEVICE", .help = "device byte, 0 to 0xFF"}, {.name = "ADDR", .help = "address, 0 to 0xFFFF"},
                     {.name = "VALUE", .help = "0 to 0xFF"}},
       .check = CheckSerialWrite,
       .run = WriteSerial,
       .fields = {{"device", "the device byte"}, {"address", "the address"}, {"wrote", "the byte written"}},
       .writes = "a device on the bridge's serial bus"},
      {.name = "channel", .summary = "read or write a channel register of control 8"},
      {.name = "channel read",
       .summary = "read register N of channel (P1, P2)",
       .arguments = {{.name = "N", .help = "register, 1 to 3"}, {.name = "P1", .help = "0 to 0xFF"}, {.name = "P2", .help = "0 to 0xFF"}},
       .check = CheckChannelRead,
       .run = ReadChannel,
       .fields = {{"register", "N"}, {"p1", "P1"}, {"p2", "P2"}, {"value", "what the register holds"}}},
      {.name = "channel write",
       .summary = "send a channel write command (0x81 to 0x83 write registers 1 to 3 of channel (P1, P2))",
       .arguments = {{.name = "COMMAND", .help = "command byte, 0 to 0xFF"}, {.name = "P1", .help = "0 to 0xFF"},
                     {.name = "P2", .help = "0 to 0xFF"}, {.name = "VALUE", .help = "0 to 0xFF"}},
       .check = CheckChannelWrite,
       .run = WriteChannel,
       .fields = {{"commandByte", "COMMAND"}, {"p1", "P1"}, {"p2", "P2"}, {"wrote", "VALUE"}},
       .writes = "a channel register"},
      {.name = "block", .summary = "write a block by the path of the camera's extension-unit class"},
      {.name = "block write",
       .summary = "write 1 to 32 bytes from ADDR on, by the path that the camera's class takes",
       .arguments = {{.name = "ADDR", .help = "address, 0 to 0xFFFF"}, {.name = "BYTES", .help = "1 to 32 bytes, each 0 to 0xFF", .many = true},
                     {.name = "--setup", .help = "on the long-block path, add 0x810E := 0x04 to the setup after attach", .flag = true}},
       .check = CheckBlockWrite,
       .run = WriteBlock,
       .fields = {{"address", "the first address"}, {"wrote", "the bytes"}, {"path", "\"byte-wise serial-memory\", \"short-block\" or \"long-block\""}},
       .writes = "memory through the block path"},
  };
  return kCommands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace harrowlens
