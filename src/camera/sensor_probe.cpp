// The sensor probes and the gated operations.
#include "camera/camera.h"

#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {
namespace {

constexpr std::uint8_t CHIP_ID_LOW = 0x8A;   // REG_CHIP_ID
constexpr std::uint8_t CHIP_ID_HIGH = 0x33;  // REG_CHIP_ID + 1

struct SensorKind {
  std::uint16_t ids[2];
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
  if ((gate & kGateA) != 0) CameraState.sensorAFound = ProbeSensorA();
  if ((gate & kGateB) != 0) CameraState.sensorBFound = ProbeSensorB();
  return Open(gate);
}

}  // namespace

int ProbeSensorA() { return Probe(kSensorA); }
int ProbeSensorB() { return Probe(kSensorB); }

// Each gated operation holds the camera from its gate's probes to its access.
int GatedI2cRead(std::uint16_t address, std::uint8_t* data) {
  CameraHold hold;
  return Admit(kGateEither) ? SensorI2cReadWait(address, data, 2) : 0;
}

int GatedI2cWrite(std::uint16_t address, std::uint32_t value) {
  CameraHold hold;
  if (!Admit(kGateEither)) return 0;
  const std::uint8_t addressBytes[2] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
  const std::uint8_t dataBytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return SensorI2cWrite(2, addressBytes, 2, dataBytes);
}

// Admitted by sensorAFound alone, like GatedRegWriteA.
int GatedRegReadA(std::uint16_t address, std::uint8_t& value) {
  CameraHold hold;
  return Admit(kGateA) ? RegRead(address, value) : 0;
}
int GatedRegWriteA(std::uint16_t address, std::uint8_t value) {
  CameraHold hold;
  return Admit(kGateA) ? RegWrite(address, value) : 0;
}
int GatedRegReadB(std::uint16_t address, std::uint8_t& value) {
  CameraHold hold;
  return Admit(kGateB) ? RegRead(address, value) : 0;
}
int GatedRegWriteB(std::uint16_t address, std::uint8_t value) {
  CameraHold hold;
  return Admit(kGateB) ? RegWrite(address, value) : 0;
}

}  // namespace hl
