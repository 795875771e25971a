// SensorI2cWrite and SensorRegWrite over the I2C master's bridge registers. The results of the
// register accesses are not looked at: every step is attempted.
#include "camera/i2c_write.h"

#include "xu/attach_state.h"
#include "xu/registers.h"

namespace hl {
int SensorI2cWrite(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                   const std::uint8_t* dataBytes) {
  if (AttachState.pIKsControl == nullptr) return 0;
  std::uint8_t control = RegReadValue(REG_I2C_CONTROL);
  if (control & I2C_CONTROL_BIT6) RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(control | I2C_CONTROL_BIT7));
  for (std::uint32_t i = 0; i < addressCount; ++i)
    RegWrite(static_cast<std::uint16_t>(REG_I2C_ADDRESS + i), addressBytes[i]);
  RegWrite(REG_I2C_COUNT, static_cast<std::uint8_t>(dataCount));
  for (std::uint32_t i = 0; i < dataCount; ++i)
    RegWrite(static_cast<std::uint16_t>(REG_I2C_WRITE_DATA + i), dataBytes[i]);
  RegWrite(REG_I2C_START, I2C_START_WRITE);
  return 1;
}

int SensorRegWrite(std::uint16_t address, std::uint16_t value) {
  const std::uint8_t addressBytes[2] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
  const std::uint8_t dataBytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return SensorI2cWrite(2, addressBytes, 2, dataBytes);
}

}  // namespace hl
