// The snapshot and GPIO latches in REG_LATCH_STATUS, and the GPIO9 output.
#include "camera/latch_gpio.h"

#include "xu/registers.h"

namespace hl {
namespace {

// Reads the latch register and clears the given latches that are set, writing every other bit
// back as read. A failed read leaves 0x00: no latch set, nothing written.
std::uint8_t ReadAndClear(std::uint8_t latches) {
  std::uint8_t value = RegReadValue(REG_LATCH_STATUS);
  if (value & latches) RegWrite(REG_LATCH_STATUS, static_cast<std::uint8_t>(value & ~latches));
  return value;
}

}  // namespace

int GetSnapLevel() { return (ReadAndClear(LATCH_SNAPSHOT) & LATCH_SNAPSHOT) ? 1 : 0; }

int GetGPIOStatus() { return ReadAndClear(LATCH_SNAPSHOT | LATCH_GPIO) & (LATCH_SNAPSHOT | LATCH_GPIO); }

int SetGPIO9Level(std::int32_t level) { return RegWrite(REG_GPIO9, level != 0 ? REG_LEVEL_HIGH : REG_LEVEL_LOW); }

}  // namespace hl
