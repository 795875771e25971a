// SensorI2cRead and SensorI2cReadWait over the I2C master's bridge registers.
#include "camera/i2c_read.h"

#include "camera/register_ops.h"
#include "camera/status_wait.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

namespace hl {
namespace {

constexpr std::uint32_t I2C_READ_WINDOW = 4;

// From the address and count registers to the data window; the bit-7 step is the caller's.
void ReadTransfer(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                  std::uint8_t* data) {
  for (std::uint32_t i = 0; i < addressCount; ++i)
    RegWrite(static_cast<std::uint16_t>(REG_I2C_ADDRESS + i), addressBytes[i]);
  RegWrite(REG_I2C_COUNT, static_cast<std::uint8_t>(dataCount));
  RegWrite(REG_I2C_START, I2C_START_READ);
  for (std::uint32_t i = 0; i < dataCount; ++i) data[i] = RegReadValue(static_cast<std::uint16_t>(REG_I2C_READ_DATA + i));
}

}  // namespace

int SensorI2cRead(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                  std::uint8_t* data) {
  if (AttachState.pIKsControl == nullptr) return 0;
  std::uint8_t control = RegReadValue(REG_I2C_CONTROL);
  if ((control & I2C_CONTROL_BIT6) != 0) RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(control | I2C_CONTROL_BIT7));
  ReadTransfer(addressCount, addressBytes, dataCount, data);
  return 1;
}

int SensorI2cReadWait(std::uint32_t address, std::uint8_t* data, std::int32_t count) {
  // The address bytes are those of a 32-bit value and the window holds four data bytes; a
  // negative count would load 0xFF-ish counts into the master.
  if (count < 0 || count > static_cast<std::int32_t>(I2C_READ_WINDOW)) return 0;
  const auto n = static_cast<std::uint32_t>(count);
  const std::uint8_t addressBytes[4] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                        static_cast<std::uint8_t>(address >> 16),
                                        static_cast<std::uint8_t>(address >> 24)};
  RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(RegReadValue(REG_I2C_CONTROL) | I2C_CONTROL_BIT7));
  ReadTransfer(n, addressBytes, n, data);
  std::uint8_t status = 0x00;
  if (WaitForBusDone(REG_I2C_STATUS, status) == 0) return 0;
  return (status & BUS_STATUS_ERROR) != 0 ? 0 : 1;
}

}  // namespace hl
