// info, sensor read and sensor write: the bridge's chip id, the image sensor's id as the
// library's identity probes read it, control 7, and the sensor's registers through the bridge's
// I2C master with the library's bounded wait for its done bit.
#include <array>

#include "arguments.h"
#include "camera/camera.h"
#include "diagnostics.h"
#include "handlers.h"
#include "session.h"
#include "xu/registers.h"

namespace harrowlens {
namespace {

// It is both the size of ReadSensor's buffer and the upper limit of --count in CheckSensorRead, so
// an accepted count fits the buffer.
constexpr std::uint32_t I2C_READ_WINDOW = 4;  // the I2C master's data window

// The master's done bit after a transfer: kDone, or kRefused with the reason.
int WaitForSensor(Run& run, const std::string& what) {
  std::uint8_t status = 0;
  int done = Traced("WaitForBusDone(" + Hex(hl::REG_I2C_STATUS, 4) + ")",
                    [&] { return hl::WaitForBusDone(hl::REG_I2C_STATUS, status); });
  // A failed request leaves run.error empty, because that field is for reasons the handler finds
  // itself; status is not looked at in that case.
  if (RequestFailed()) return kRefused;
  run.report.document["i2cStatus"] = status;
  if (!done) run.error = "the I2C master never reported the " + what + " done";
  else if (status & hl::BUS_STATUS_ERROR) run.error = "the sensor did not take the " + what + " (I2C status " + Hex(status, 2) + ")";
  // An empty run.error stands for success here, so a caller must not have set it before the wait.
  // Both callers in this file come here with it untouched.
  return run.error.empty() ? kDone : kRefused;
}

}  // namespace

int ShowInfo(Run& run) {
  std::uint8_t chip[2] = {0, 0};
  // The two id bytes sit in neighbouring registers and are read one at a time, the lower address
  // into chip[0].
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
  // The results of the register and control 7 reads are not looked at one by one. This check comes
  // after the last request and before the first line of output, so a failed request leaves no
  // half-printed report of zero bytes.
  if (RequestFailed()) return kRefused;

  std::string kinds = kindA && kindB ? "both probes accept it"
                      : kindA        ? "the first probe (0x1801) accepts it"
                      : kindB        ? "the second probe (0x3356 or 0x3256) accepts it"
                                     : "neither probe accepts it";
  SayOfCamera(run.report, "bridge chip id " + HexBytes(chip, 2));
  SayOfCamera(run.report, "sensor id " + HexBytes(id, 2) + " at sensor address 0x0000" +
                              (idRead ? "" : " (the read ended in an I2C error)") + ": " + kinds);
  SayOfCamera(run.report, "control 7: " + HexBytes(control7, 4));
  auto& d = run.report.document;
  d["chipId"] = ByteArray(chip, 2);
  d["sensorId"] = ByteArray(id, 2);
  // A zero from the id read does not fail the command: the bytes are still shown, the text gets a
  // remark, and this field turns false.
  d["sensorIdRead"] = idRead != 0;
  d["sensorKindA"] = kindA != 0;
  d["sensorKindB"] = kindB != 0;
  d["control7"] = ByteArray(control7, 4);
  return kDone;
}

void CheckSensorRead(Options& o) {
  o.diagnostic.address = Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true);
  o.diagnostic.count = Number("--count", o.words["--count"], 1, I2C_READ_WINDOW);
}

int ReadSensor(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  // The address goes out low byte first: 0x1234 becomes 0x34, 0x12.
  const std::uint8_t address[2] = {static_cast<std::uint8_t>(a.address), static_cast<std::uint8_t>(a.address >> 8)};
  std::uint8_t data[I2C_READ_WINDOW] = {};
  std::string where = Hex(a.address, 4);
  Traced("SensorI2cRead(2, " + where + ", " + std::to_string(a.count) + ")",
         [&] { return hl::SensorI2cRead(2, address, a.count, data); });
  if (RequestFailed()) return kRefused;
  // The bytes are reported only after the wait has seen the done bit without the error bit;
  // otherwise its code is passed on and data is dropped.
  if (int code = WaitForSensor(run, "read of sensor register " + where); code != kDone) return code;
  SayOfCamera(run.report, "sensor " + where + ": " + HexBytes(data, a.count));
  run.report.document["address"] = a.address;
  run.report.document["bytes"] = ByteArray(data, a.count);
  return kDone;
}

void CheckSensorWrite(Options& o) {
  o.diagnostic.address = Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true);
  // The limit of 0xFFFF, like the one on ADDR, is what lets WriteSensor narrow both numbers to 16
  // bits without losing anything.
  o.diagnostic.value = Number("VALUE", o.words["VALUE"], 0, 0xFFFF, true);
}

int WriteSensor(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  std::string where = Hex(a.address, 4);
  auto address = static_cast<std::uint16_t>(a.address);
  auto value = static_cast<std::uint16_t>(a.value);
  Traced("SensorRegWrite(" + where + ", " + Hex(value, 4) + ")", [&] { return hl::SensorRegWrite(address, value); });
  if (RequestFailed()) return kRefused;
  if (int code = WaitForSensor(run, "write of sensor register " + where); code != kDone) return code;
  // The library's register write carries two data bytes, the value's low byte first.
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  // With ADDR 0x3000 and VALUE 0x1234 the line says 0x34 at 0x3000 and 0x12 to 0x3001. The mask
  // makes the second address wrap, so after 0xFFFF comes 0x0000.
  SayOfCamera(run.report, "sensor " + where + ": wrote " + Hex(bytes[0], 2) + ", and " + Hex(bytes[1], 2) + " to " +
                              Hex((address + 1u) & 0xFFFF, 4));
  run.report.document["address"] = a.address;
  run.report.document["wrote"] = ByteArray(bytes.data(), bytes.size());
  return kDone;
}

}  // namespace harrowlens
