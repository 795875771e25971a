// The sensor probes and the gated operations.
#include "camera/camera.h"

#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {
namespace {

// Identifies the image sensor by the bridge's chip ID and the sensor's own ID, and lets gated
// register and I2C operations through only once a fitting sensor was found. Each gated call goes
// through Admit, which consults the flags in CameraState and probes only while its gate is closed.
// A successful probe is remembered there, so later calls skip the probing.
constexpr std::uint8_t CHIP_ID_LOW = 0x8A;   // REG_CHIP_ID
constexpr std::uint8_t CHIP_ID_HIGH = 0x33;  // REG_CHIP_ID + 1

struct SensorKind {
  std::uint16_t ids[2];
  // Bounds the comparison to the ids given; without it, kSensorA's zero-filled second slot would
  // match an ID of 0x0000.
  int idCount;
};
constexpr SensorKind kSensorA = {{0x1801}, 1};
constexpr SensorKind kSensorB = {{0x3356, 0x3256}, 2};

int Probe(const SensorKind& kind) {
  CameraHold hold;
  std::uint8_t low = RegReadValue(REG_CHIP_ID);
  std::uint8_t high = RegReadValue(REG_CHIP_ID + 1);
  std::uint8_t id[2] = {0x00, 0x00};
  SensorI2cReadWait(0, id, 2);
  if (low != CHIP_ID_LOW || high != CHIP_ID_HIGH) return 0;
  const auto sensorId = static_cast<std::uint16_t>(id[0] | (id[1] << 8));
  for (int i = 0; i < kind.idCount; ++i)
    if (sensorId == kind.ids[i]) return 1;
  return 0;
}

// Which flags open a gate; the probes of a closed gate run in this order, A first.
constexpr unsigned kGateA = 1;
constexpr unsigned kGateB = 2;
constexpr unsigned kGateEither = kGateA | kGateB;

bool Open(unsigned gate) {
  return ((gate & kGateA) != 0 && CameraState.sensorAFound != 0) ||
         ((gate & kGateB) != 0 && CameraState.sensorBFound != 0);
}

bool Admit(unsigned gate) {
  if (Open(gate)) return true;
  // Reached only while all the gate's flags are 0, so storing a failed probe's 0 never clears a
  // found sensor. The next call then probes again.
  if ((gate & kGateA) != 0) CameraState.sensorAFound = ProbeSensorA();
  if ((gate & kGateB) != 0) CameraState.sensorBFound = ProbeSensorB();
  return Open(gate);
}

// The gate's probes and the access are one operation.
template <typename Access>
int Gated(unsigned gate, Access access) {
  CameraHold hold;
  return Admit(gate) ? access() : 0;
}

}  // namespace

int ProbeSensorA() { return Probe(kSensorA); }
int ProbeSensorB() { return Probe(kSensorB); }

int GatedI2cRead(std::uint16_t address, std::uint8_t* data) {
  return Gated(kGateEither, [&] { return SensorI2cReadWait(address, data, 2); });
}

int GatedI2cWrite(std::uint16_t address, std::uint32_t value) {
  const std::uint8_t addressBytes[2] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
  const std::uint8_t dataBytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return Gated(kGateEither, [&] { return SensorI2cWrite(2, addressBytes, 2, dataBytes); });
}

// Admitted by sensorAFound alone, like GatedRegWriteA.
int GatedRegReadA(std::uint16_t address, std::uint8_t& value) {
  return Gated(kGateA, [&] { return RegRead(address, value); });
}
int GatedRegWriteA(std::uint16_t address, std::uint8_t value) {
  return Gated(kGateA, [&] { return RegWrite(address, value); });
}
int GatedRegReadB(std::uint16_t address, std::uint8_t& value) {
  return Gated(kGateB, [&] { return RegRead(address, value); });
}
int GatedRegWriteB(std::uint16_t address, std::uint8_t value) {
  return Gated(kGateB, [&] { return RegWrite(address, value); });
}

}  // namespace hl
