// info: the bridge's chip id, the image sensor's id as the library's identity probes read it,
// and control 7.
#include "calls.h"
#include "camera/camera.h"
#include "handlers.h"
#include "xu/registers.h"

namespace harrowlens {
namespace {

// Makes every request first and asks RequestFailed() once after the last: on a failure it returns
// kRefused before anything is said or put in the document, so no partial result appears.
int ShowInfo(Run& run) {
  std::uint8_t chip[2] = {0, 0};
  // One register per byte: i = 0 reads REG_CHIP_ID into chip[0], i = 1 the register after it into
  // chip[1].
  for (std::uint16_t i = 0; i < 2; ++i) {
    auto reg = static_cast<std::uint16_t>(hl::REG_CHIP_ID + i);
    Traced("RegRead(" + Hex(reg, 4) + ")", [&] { return hl::RegRead(reg, chip[i]); });
  }
  std::uint8_t id[2] = {0, 0};
  // A zero here does not end the command. The id is still shown, with the I2C error named beside
  // it, and sensorIdRead becomes false so that a reader of the document can tell.
  int idRead = Traced("SensorI2cReadWait(0x0000, 2)", [&] { return hl::SensorI2cReadWait(0, id, 2); });
  int kindA = Traced("ProbeSensorA()", [] { return hl::ProbeSensorA(); });
  int kindB = Traced("ProbeSensorB()", [] { return hl::ProbeSensorB(); });
  std::uint8_t control7[4] = {0, 0, 0, 0};
  Traced("ReadControl7()", [&] { return hl::ReadControl7(control7); });
  if (RequestFailed()) return kRefused;

  // The case of both probes must come first, or kindA alone would hide it. With kindA 1 and kindB
  // 0 the second case is chosen.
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
  d["sensorIdRead"] = idRead != 0;
  d["sensorKindA"] = kindA != 0;
  d["sensorKindB"] = kindB != 0;
  d["control7"] = ByteArray(control7, 4);
  return kDone;
}

}  // namespace

Action PrepareInfo(const Words&) { return {ShowInfo}; }

}  // namespace harrowlens
