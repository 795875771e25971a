// The diagnostic commands over the library's internal operations, each call with its trace
// lines. A command that writes the camera (anything but a bridge register) is confirmed first.
#include "diagnostics.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "camera/camera.h"
#include "devices/devices.h"
#include "trace.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define HL_ISATTY _isatty
#define HL_FILENO _fileno
#define HL_GETPID _getpid
#else
#include <unistd.h>
#define HL_ISATTY isatty
#define HL_FILENO fileno
#define HL_GETPID getpid
#endif

namespace harrowlens {
namespace {

constexpr std::uint32_t kDumpDefault = 256;
constexpr std::uint32_t kMemorySize = 0x10000;  // what a 16-bit memory address reaches
constexpr std::uint32_t kSensorWindow = 4;      // the I2C master's data window

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Bytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + Hex(bytes[i], 2);
  return text;
}

template <typename Call>
int Traced(const std::string& call, Call function) {
  TraceExport(call);
  int result = function();
  TraceExport(call + " = " + std::to_string(result));
  return result;
}

std::string CameraName(const Options& o) { return "camera " + std::to_string(o.camera); }

// The request that failed while the command acted, as an error line; empty when none did.
std::string FailedRequest(const Options& o) {
  const Wire& wire = TheWire();
  if (wire.failures == 0) return {};
  return CameraName(o) + " refused " + std::to_string(wire.failures) + " request(s), the first: " + wire.firstFailure +
         "; check that it is still connected, then run 'harrowlens list'";
}

// A failed request, else the operation's own failure when it reported one.
int Refused(const Options& o, Report& report, bool failed, const std::string& why) {
  std::string request = FailedRequest(o);
  if (!request.empty()) return Finish(report, kRefused, request);
  if (failed) return Finish(report, kRefused, CameraName(o) + " " + why);
  return -1;
}

nlohmann::ordered_json Array(const std::uint8_t* bytes, std::size_t count) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < count; ++i) array.push_back(bytes[i]);
  return array;
}

// The I2C master's done bit after a transfer; the bounded wait of the library's own reads.
int WaitForSensor(const Options& o, Report& report, const std::string& what) {
  std::uint8_t status = 0;
  int done = Traced("WaitForBusDone(" + Hex(hl::REG_I2C_STATUS, 4) + ")",
                    [&] { return hl::WaitForBusDone(hl::REG_I2C_STATUS, status); });
  if (int code = Refused(o, report, !done, "never reported the " + what + " done; run 'harrowlens list'"); code >= 0) return code;
  report.document["i2cStatus"] = status;
  if (status & hl::BUS_STATUS_ERROR)
    return Finish(report, kRefused, CameraName(o) + ": the sensor did not take the " + what + " (I2C status " + Hex(status, 2) + ")");
  return -1;
}

int Info(const Options& o, Report& report) {
  std::uint8_t chip[2] = {0, 0};
  for (std::uint16_t i = 0; i < 2; ++i) {
    auto reg = static_cast<std::uint16_t>(hl::REG_CHIP_ID + i);
    Traced("RegRead(" + Hex(reg, 4) + ")", [&] { return hl::RegRead(reg, chip[i]); });
  }
  std::uint8_t id[2] = {0, 0};
  int idRead = Traced("SensorI2cReadWait(0x0000, 2)", [&] { return hl::SensorI2cReadWait(0, id, 2); });
  int kindA = Traced("ProbeSensorA()", [] { return hl::ProbeSensorA(); });
  int kindB = Traced("ProbeSensorB()", [] { return hl::ProbeSensorB(); });
  std::uint8_t control7[4] = {0, 0, 0, 0};
  Traced("ReadControl7()", [&] { return hl::ReadControl7(control7); });
  if (int code = Refused(o, report, false, ""); code >= 0) return code;

  std::string camera = CameraName(o);
  std::string kinds = kindA && kindB ? "both probes accept it"
                      : kindA        ? "the first probe (0x1801) accepts it"
                      : kindB        ? "the second probe (0x3356 or 0x3256) accepts it"
                                     : "neither probe accepts it";
  Say(report, camera + ": bridge chip id " + Bytes(chip, 2));
  Say(report, camera + ": sensor id " + Bytes(id, 2) + " at sensor address 0x0000" +
                  (idRead ? "" : " (the read ended in an I2C error)") + ": " + kinds);
  Say(report, camera + ": control 7: " + Bytes(control7, 4));
  report.document["chipId"] = Array(chip, 2);
  report.document["sensorId"] = Array(id, 2);
  report.document["sensorIdRead"] = idRead != 0;
  report.document["sensorKindA"] = kindA != 0;
  report.document["sensorKindB"] = kindB != 0;
  report.document["control7"] = Array(control7, 4);
  return Finish(report, kDone);
}

int SensorRead(const Options& o, const DiagnosticArgs& a, Report& report) {
  const std::uint8_t address[2] = {static_cast<std::uint8_t>(a.address), static_cast<std::uint8_t>(a.address >> 8)};
  std::uint8_t data[kSensorWindow] = {};
  std::string where = Hex(a.address, 4);
  Traced("SensorI2cRead(2, " + where + ", " + std::to_string(a.count) + ")",
         [&] { return hl::SensorI2cRead(2, address, a.count, data); });
  if (int code = Refused(o, report, false, ""); code >= 0) return code;
  if (int code = WaitForSensor(o, report, "read of sensor register " + where); code >= 0) return code;
  Say(report, CameraName(o) + ": sensor " + where + ": " + Bytes(data, a.count));
  report.document["address"] = a.address;
  report.document["bytes"] = Array(data, a.count);
  return Finish(report, kDone);
}

int SensorWrite(const Options& o, const DiagnosticArgs& a, Report& report) {
  std::string where = Hex(a.address, 4);
  auto address = static_cast<std::uint16_t>(a.address);
  auto value = static_cast<std::uint16_t>(a.value);
  Traced("SensorRegWrite(" + where + ", " + Hex(value, 4) + ")", [&] { return hl::SensorRegWrite(address, value); });
  if (int code = Refused(o, report, false, ""); code >= 0) return code;
  if (int code = WaitForSensor(o, report, "write of sensor register " + where); code >= 0) return code;
  // The library's register write carries two data bytes, the value's low byte first.
  Say(report, CameraName(o) + ": sensor " + where + ": wrote " + Hex(value & 0xFF, 2) + ", and " + Hex(value >> 8, 2) +
                  " to " + Hex((address + 1) & 0xFFFF, 4));
  report.document["address"] = a.address;
  report.document["wrote"] = Array(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}.data(), 2);
  return Finish(report, kDone);
}

// Reads count serial-memory bytes from address into out, stopping at the first failure;
// progress (may be null) is told after each byte. 1 when every byte was read.
int ReadMemory(std::uint32_t address, std::uint32_t count, std::vector<std::uint8_t>& out,
               void (*progress)(std::uint32_t done, std::uint32_t total)) {
  out.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto at = static_cast<std::uint16_t>(address + i);
    if (!Traced("MemReadA0(" + Hex(at, 4) + ")", [&] { return hl::MemReadA0(at, out[i]); }) || TheWire().failures) return 0;
    if (progress != nullptr) progress(i + 1, count);
  }
  return 1;
}

// Lines of 16 bytes, each with its first address.
void SayMemory(const Options& o, Report& report, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string line = CameraName(o) + ": serial memory " + Hex(static_cast<unsigned>(address + at), 4) + ":";
    for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
      line += byte;
    }
    Say(report, line);
  }
}

int EepromRead(const Options& o, const DiagnosticArgs& a, Report& report) {
  std::vector<std::uint8_t> bytes;
  int read = ReadMemory(a.address, a.count, bytes, nullptr);
  if (int code = Refused(o, report, !read, "did not answer a serial-memory read; run 'harrowlens list'"); code >= 0) return code;
  SayMemory(o, report, a.address, bytes);
  report.document["address"] = a.address;
  report.document["bytes"] = Array(bytes.data(), bytes.size());
  return Finish(report, kDone);
}

// A bar on the terminal's standard error: two USB requests per byte make a dump take a while.
bool gBar = false;
void Progress(std::uint32_t done, std::uint32_t total) {
  if (!gBar || (done % 64 != 0 && done != total)) return;
  constexpr int kWidth = 40;
  int filled = static_cast<int>(static_cast<std::uint64_t>(done) * kWidth / total);
  std::fprintf(stderr, "\r[%s%s] %u of %u bytes", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), done, total);
  if (done == total) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

int EepromDump(const Options& o, const DiagnosticArgs& a, Report& report) {
  namespace fs = std::filesystem;
  // The bytes go to a file of their own beside FILE, renamed over it once all are read, so that
  // a failed dump leaves neither a part nor a changed FILE behind.
  fs::path target(a.file);
  fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".harrowlens-" + std::to_string(HL_GETPID()));
  std::string cannot = "FILE: cannot write to '" + a.file + "': give a file in a folder you may write to";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return Finish(report, kUsage, cannot);
  gBar = !o.json && !o.trace && HL_ISATTY(HL_FILENO(stderr));
  std::vector<std::uint8_t> bytes;
  int read = ReadMemory(0, a.count, bytes, Progress);
  if (gBar && !read) std::fprintf(stderr, "\n");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::error_code renamed;
  bool kept = read && !TheWire().failures && out.good();
  if (kept) fs::rename(temporary, target, renamed);
  if (!kept || renamed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  if (int code = Refused(o, report, !read, "did not answer a serial-memory read; run 'harrowlens list'"); code >= 0) return code;
  if (!out.good() || renamed) return Finish(report, kUsage, cannot);
  Say(report, CameraName(o) + ": serial memory 0x0000 to " + Hex(a.count - 1, 4) + " (" + std::to_string(a.count) +
                  " bytes) written to " + a.file);
  report.document["file"] = a.file;
  report.document["size"] = a.count;
  return Finish(report, kDone);
}

int EepromWrite(const Options& o, const DiagnosticArgs& a, Report& report) {
  int written = 1;
  for (std::size_t i = 0; i < a.bytes.size() && written && !TheWire().failures; ++i) {
    auto at = static_cast<std::uint16_t>(a.address + i);
    written = Traced("MemWriteA0(" + Hex(at, 4) + ", " + Hex(a.bytes[i], 2) + ")", [&] { return hl::MemWriteA0(at, a.bytes[i]); });
  }
  if (int code = Refused(o, report, !written, "refused a serial-memory write; run 'harrowlens list'"); code >= 0) return code;
  Say(report, CameraName(o) + ": serial memory " + Hex(a.address, 4) + ": wrote " + Bytes(a.bytes.data(), a.bytes.size()));
  report.document["address"] = a.address;
  report.document["wrote"] = Array(a.bytes.data(), a.bytes.size());
  return Finish(report, kDone);
}

int Serial(const Options& o, const DiagnosticArgs& a, Report& report, bool write) {
  auto address = static_cast<std::uint16_t>(a.address);
  auto value = static_cast<std::uint8_t>(a.value);
  std::string where = Hex(a.device, 2) + ", " + Hex(address, 4);
  int done = write ? Traced("SeWrite(" + where + ", " + Hex(value, 2) + ")", [&] { return hl::SeWrite(a.device, address, value); })
                   : Traced("SeRead(" + where + ")", [&] { return hl::SeRead(a.device, address, value); });
  if (int code = Refused(o, report, !done, "reported an error of its serial engine, or the engine never finished; run 'harrowlens list'"); code >= 0)
    return code;
  Say(report, CameraName(o) + ": serial device " + Hex(a.device, 2) + " address " + Hex(address, 4) +
                  (write ? ": wrote " : " = ") + Hex(value, 2));
  report.document["device"] = a.device;
  report.document["address"] = a.address;
  report.document[write ? "wrote" : "value"] = value;
  return Finish(report, kDone);
}

int ChannelRead(const Options& o, const DiagnosticArgs& a, Report& report) {
  std::uint8_t value = 0;
  std::string channel = "(" + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) + ")";
  int read = Traced("ChannelRegRead(" + std::to_string(a.channel) + ", " + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) + ")",
                    [&] { return hl::ChannelRegRead(a.channel, a.p1, a.p2, value); });
  if (int code = Refused(o, report, !read, "did not answer the channel read; run 'harrowlens list'"); code >= 0) return code;
  Say(report, CameraName(o) + ": channel " + channel + " register " + std::to_string(a.channel) + " = " + Hex(value, 2));
  report.document["register"] = a.channel;
  report.document["p1"] = a.p1;
  report.document["p2"] = a.p2;
  report.document["value"] = value;
  return Finish(report, kDone);
}

int ChannelWrite(const Options& o, const DiagnosticArgs& a, Report& report) {
  auto value = static_cast<std::uint8_t>(a.value);
  int written = Traced("ChannelRegWrite(" + Hex(a.channel, 2) + ", " + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) + ", " + Hex(value, 2) + ")",
                       [&] { return hl::ChannelRegWrite(a.channel, a.p1, a.p2, value); });
  if (int code = Refused(o, report, !written, "refused the channel write; run 'harrowlens list'"); code >= 0) return code;
  Say(report, CameraName(o) + ": channel command " + Hex(a.channel, 2) + " (" + Hex(a.p1, 2) + ", " + Hex(a.p2, 2) +
                  "): wrote " + Hex(value, 2));
  report.document["commandByte"] = a.channel;
  report.document["p1"] = a.p1;
  report.document["p2"] = a.p2;
  report.document["wrote"] = value;
  return Finish(report, kDone);
}

const char* PathName(std::int32_t kind) {
  if (kind == hl::XU_KIND_BASIC) return "byte-wise serial-memory";
  if (kind == hl::XU_KIND_SHORT_BLOCK) return "short-block";
  if (kind == hl::XU_KIND_LONG_BLOCK) return "long-block";
  return "unknown";
}

int BlockWrite(const Options& o, const DiagnosticArgs& a, Report& report) {
  auto address = static_cast<std::uint16_t>(a.address);
  auto count = static_cast<std::uint8_t>(a.bytes.size());
  std::uint32_t index = hl::AttachState.currentIndex;
  std::int32_t kind = index < hl::DevList.size() ? hl::DevList[index].xuKind : -1;
  std::int32_t result = Traced("BlockWrite(" + Hex(address, 4) + ", " + std::to_string(count) + " bytes, " + (a.setup ? "1" : "0") + ")",
                               [&] { return hl::BlockWrite(address, a.bytes.data(), count, a.setup ? 1 : 0); });
  std::string path = PathName(kind);
  if (int code = Refused(o, report, result != 1, "refused the block write (" + path + " path); run 'harrowlens list'"); code >= 0)
    return code;
  Say(report, CameraName(o) + ": block of " + std::to_string(count) + " bytes written at " + Hex(address, 4) + " (" + path + " path)");
  report.document["address"] = a.address;
  report.document["wrote"] = Array(a.bytes.data(), a.bytes.size());
  report.document["path"] = path;
  return Finish(report, kDone);
}

std::string Target(const std::string& command) {
  if (command == "sensor write") return "the image sensor's registers";
  if (command == "eeprom write") return "the serial memory, from which the camera may boot,";
  if (command == "serial write") return "a device on the bridge's serial bus";
  if (command == "channel write") return "a channel register";
  return "memory through the block path";
}

}  // namespace

bool IsDiagnostic(const std::string& command) {
  for (const char* name : {"info", "sensor read", "sensor write", "eeprom read", "eeprom dump", "eeprom write", "serial read",
                           "serial write", "channel read", "channel write", "block write"})
    if (command == name) return true;
  return false;
}

bool WritesTheCamera(const std::string& command) {
  return command == "sensor write" || command == "eeprom write" || command == "serial write" || command == "channel write" ||
         command == "block write";
}

void CheckDiagnostic(const std::string& command, const DiagnosticWords& w, DiagnosticArgs& a, NumberParser number,
                     void (*fail)(const std::string& message)) {
  auto byte = [&](const char* what, const std::string& text) { return static_cast<std::uint8_t>(number(what, text, 0, 0xFF, true)); };
  auto address = [&] { return number("ADDR", w.address, 0, 0xFFFF, true); };
  // Bytes from the address on stay below the memory's end rather than wrap to its start.
  auto fits = [&](std::uint32_t count) {
    if (a.address + count > kMemorySize)
      fail(std::to_string(count) + " bytes from " + Hex(a.address, 4) + " pass the last address 0xFFFF: give fewer or start lower");
  };
  if (command == "sensor read" || command == "sensor write") {
    a.address = address();
    if (command == "sensor read" && !w.count.empty()) a.count = number("--count", w.count, 1, kSensorWindow, false);
    if (command == "sensor write") a.value = number("VALUE", w.value, 0, 0xFFFF, true);
  } else if (command == "eeprom read") {
    a.address = address();
    if (!w.count.empty()) a.count = number("--count", w.count, 1, 256, false);
    fits(a.count);
  } else if (command == "eeprom dump") {
    a.file = w.file;
    a.count = w.size.empty() ? kDumpDefault : number("--size", w.size, 1, kMemorySize, false);
  } else if (command == "eeprom write" || command == "block write") {
    a.address = address();
    std::size_t most = command == "block write" ? hl::BLOCK_WRITE_MAX : 256;
    if (w.bytes.size() > most) fail("give at most " + std::to_string(most) + " bytes");
    for (const std::string& text : w.bytes) a.bytes.push_back(byte(command == "block write" ? "BYTES" : "VALUE", text));
    fits(static_cast<std::uint32_t>(a.bytes.size()));
    a.setup = w.setup;
  } else if (command == "serial read" || command == "serial write") {
    a.device = byte("DEVICE", w.device);
    a.address = address();
    if (command == "serial write") a.value = byte("VALUE", w.value);
  } else if (command == "channel read") {
    a.channel = static_cast<std::uint8_t>(number("N", w.channel, 1, 3, false));
    a.p1 = byte("P1", w.p1);
    a.p2 = byte("P2", w.p2);
  } else if (command == "channel write") {
    a.channel = byte("COMMAND", w.channel);
    a.p1 = byte("P1", w.p1);
    a.p2 = byte("P2", w.p2);
    a.value = byte("VALUE", w.value);
  }
}

int Confirm(const Options& o) {
  if (!WritesTheCamera(o.command) || o.yes) return -1;
  Report report;
  report.json = o.json;
  report.document["command"] = o.command;
  std::string what = o.command + " writes " + Target(o.command) + " of camera " + std::to_string(o.camera);
  if (!HL_ISATTY(HL_FILENO(stdin))) return Finish(report, kUsage, what + ": give --yes to go on (standard input is not a terminal)");
  std::fprintf(stderr, "harrowlens: %s; a wrong write can leave it unusable. Go on? [y/N] ", what.c_str());
  std::fflush(stderr);
  char answer[16] = {};
  if (std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return -1;
  return Finish(report, kRefused, "not confirmed: nothing was written");
}

int RunDiagnostic(const Options& o, Report& report) {
  const DiagnosticArgs& a = *o.diagnostic;
  const std::string& c = o.command;
  if (c == "info") return Info(o, report);
  if (c == "sensor read") return SensorRead(o, a, report);
  if (c == "sensor write") return SensorWrite(o, a, report);
  if (c == "eeprom read") return EepromRead(o, a, report);
  if (c == "eeprom dump") return EepromDump(o, a, report);
  if (c == "eeprom write") return EepromWrite(o, a, report);
  if (c == "serial read" || c == "serial write") return Serial(o, a, report, c == "serial write");
  if (c == "channel read") return ChannelRead(o, a, report);
  if (c == "channel write") return ChannelWrite(o, a, report);
  return BlockWrite(o, a, report);
}

}  // namespace harrowlens
