// The snapshot and GPIO latches in REG_LATCH_STATUS: the exports (with the GPIO9 output) and the
// internal latch register operations.
#include "camera/camera.h"

#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {
namespace {

// Reads the latch register and clears the given latches that are set, writing every other bit
// back as read. A failed read leaves 0x00: no latch set, nothing written.
std::uint8_t ReadAndClear(std::uint8_t latches) {
  CameraHold hold;
  std::uint8_t value = RegReadValue(REG_LATCH_STATUS);
  if (value & latches) RegWrite(REG_LATCH_STATUS, static_cast<std::uint8_t>(value & ~latches));
  return value;
}

int Take(std::uint8_t bit, std::uint8_t& latched) {
  CameraHold hold;
  latched = 0;
  std::uint8_t value = 0x00;
  if (RegRead(REG_LATCH_STATUS, value) == 0) return 0;
  if ((value & bit) == 0) return 1;
  int written = RegWrite(REG_LATCH_STATUS, static_cast<std::uint8_t>(value & ~bit));
  latched = 1;
  return written;
}

}  // namespace

int GetSnapLevel() { return (ReadAndClear(LATCH_SNAPSHOT) & LATCH_SNAPSHOT) ? 1 : 0; }

int GetGPIOStatus() { return ReadAndClear(LATCH_SNAPSHOT | LATCH_GPIO) & (LATCH_SNAPSHOT | LATCH_GPIO); }

int SetGPIO9Level(std::int32_t level) { return RegWrite(REG_GPIO9, level != 0 ? REG_LEVEL_HIGH : REG_LEVEL_LOW); }

int ReadLatchStatus(std::uint8_t& value) { return RegRead(REG_LATCH_STATUS, value); }

int WriteLatchStatus(std::uint8_t value) { return RegWrite(REG_LATCH_STATUS, value); }

int ReadLatchLow3(std::uint8_t& value) {
  int result = RegRead(REG_LATCH_STATUS, value);
  value &= LATCH_LOW_BITS;
  return result;
}

int ClearLatchLow3() {
  CameraHold hold;
  return RegWrite(REG_LATCH_STATUS, static_cast<std::uint8_t>(RegReadValue(REG_LATCH_STATUS) & ~LATCH_LOW_BITS));
}

int TestLatchBit1(std::int32_t& isSet) {
  isSet = (RegReadValue(REG_LATCH_STATUS) & LATCH_BIT1) != 0 ? 1 : 0;
  return 1;
}

int TestGpioLatch() { return RegReadValue(REG_LATCH_STATUS) & LATCH_GPIO; }

int TakeSnapshotLatch(std::uint8_t& latched) { return Take(LATCH_SNAPSHOT, latched); }

int TakeGpioLatch(std::uint8_t& latched) { return Take(LATCH_GPIO, latched); }

int TestBit5Or86E9() {
  CameraHold hold;
  if ((RegReadValue(REG_LATCH_STATUS) & LATCH_BIT5) != 0) return 1;
  return RegReadValue(REG_86E9) == 0x01 ? 1 : 0;
}

}  // namespace hl
