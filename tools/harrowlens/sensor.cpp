// sensor read and sensor write: the image sensor's registers through the bridge's I2C master,
// with the library's bounded wait for its done bit.
#include <array>

#include "calls.h"
#include "camera/camera.h"
#include "handlers.h"
#include "xu/registers.h"

namespace harrowlens {
namespace {

// Both the size of ReadSensor's buffer and the upper limit of --count, so the two must stay in
// step.
constexpr std::uint32_t I2C_READ_WINDOW = 4;  // the I2C master's data window

struct SensorRead {
  std::uint16_t address = 0;
  std::uint32_t count = 1;
};

struct SensorWrite {
  std::uint16_t address = 0;
  std::uint16_t value = 0;
};

// The master's done bit after a transfer: kDone, or kRefused with the reason.
int WaitForSensor(Run& run, const std::string& what) {
  // run.error has to be empty on entry, because the return value is derived from it.
  std::uint8_t status = 0;
  int done = Traced("WaitForBusDone(" + Hex(hl::REG_I2C_STATUS, 4) + ")",
                    [&] { return hl::WaitForBusDone(hl::REG_I2C_STATUS, status); });
  // A failed request leaves no status worth recording, and RunCommand words that failure itself.
  if (RequestFailed()) return kRefused;
  // Recorded before it is judged, so the JSON shows the status even when the transfer ended in an
  // error.
  run.report.document["i2cStatus"] = status;
  if (!done) run.error = "the I2C master never reported the " + what + " done";
  else if (status & hl::BUS_STATUS_ERROR) run.error = "the sensor did not take the " + what + " (I2C status " + Hex(status, 2) + ")";
  return run.error.empty() ? kDone : kRefused;
}

// The transfer is started, then waited for, and the bytes are shown only once the wait returned
// kDone. o.count must not exceed I2C_READ_WINDOW, the size of data; PrepareSensorRead sets that
// limit.
int ReadSensor(Run& run, const SensorRead& o) {
  // The register address goes low byte first: 0x3012 becomes 0x12, 0x30.
  const std::uint8_t address[2] = {static_cast<std::uint8_t>(o.address), static_cast<std::uint8_t>(o.address >> 8)};
  std::uint8_t data[I2C_READ_WINDOW] = {};
  std::string where = Hex(o.address, 4);
  Traced("SensorI2cRead(2, " + where + ", " + std::to_string(o.count) + ")",
         [&] { return hl::SensorI2cRead(2, address, o.count, data); });
  if (RequestFailed()) return kRefused;
  if (int code = WaitForSensor(run, "read of sensor register " + where); code != kDone) return code;
  SayOfCamera(run.report, "sensor " + where + ": " + HexBytes(data, o.count));
  run.report.document["address"] = o.address;
  run.report.document["bytes"] = ByteArray(data, o.count);
  return kDone;
}

// The outcome is judged by the failed requests and the I2C status; nothing is read back, so the
// bytes reported are those sent.
int WriteSensor(Run& run, const SensorWrite& o) {
  std::string where = Hex(o.address, 4);
  Traced("SensorRegWrite(" + where + ", " + Hex(o.value, 4) + ")", [&] { return hl::SensorRegWrite(o.address, o.value); });
  if (RequestFailed()) return kRefused;
  if (int code = WaitForSensor(run, "write of sensor register " + where); code != kDone) return code;
  // The library's register write carries two data bytes, the value's low byte first.
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(o.value), static_cast<std::uint8_t>(o.value >> 8)};
  // The second byte lands one register further. The mask wraps the address to 16 bits, so after
  // 0xFFFF comes 0x0000.
  SayOfCamera(run.report, "sensor " + where + ": wrote " + Hex(bytes[0], 2) + ", and " + Hex(bytes[1], 2) + " to " +
                              Hex((o.address + 1u) & 0xFFFF, 4));
  run.report.document["address"] = o.address;
  run.report.document["wrote"] = ByteArray(bytes.data(), bytes.size());
  return kDone;
}

std::uint16_t Address(const Words& words) {
  return static_cast<std::uint16_t>(Number("ADDR", words["ADDR"], 0, 0xFFFF, true));
}

}  // namespace

Action PrepareSensorRead(const Words& words) {
  SensorRead o{.address = Address(words), .count = Number("--count", words["--count"], 1, I2C_READ_WINDOW)};
  return {[o](Run& run) { return ReadSensor(run, o); }};
}

// The description names both registers touched, in the order WriteSensor reports them: 0x1234 at
// 0x3012 gives 0x34 to 0x3012 and 0x12 to 0x3013. Keep the two wordings in agreement if the byte
// order changes.
Action PrepareSensorWrite(const Words& words) {
  SensorWrite o{.address = Address(words), .value = static_cast<std::uint16_t>(Number("VALUE", words["VALUE"], 0, 0xFFFF, true))};
  std::string writes = Hex(o.value & 0xFF, 2) + " to sensor register " + Hex(o.address, 4) + " and " + Hex(o.value >> 8, 2) +
                       " to " + Hex((o.address + 1u) & 0xFFFF, 4);
  return {[o](Run& run) { return WriteSensor(run, o); }, writes};
}

}  // namespace harrowlens
