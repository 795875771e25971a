// The bridge's I2C master and the bounded status wait that it shares with the serial engine:
// sensor reads and writes over its registers, and WaitForBusDone.
#include "camera/camera.h"

#include "xu/attach_state.h"
#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {

int WaitForBusDone(std::uint16_t reg, std::uint8_t& status) {
  for (int i = 0; i < kBusStatusReads; ++i) {
    status = 0x00;
    if (RegRead(reg, status) == 0) return 0;
    if ((status & BUS_STATUS_DONE) != 0) return 1;
  }
  return 0;
}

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
  CameraHold hold;
  std::uint8_t control = RegReadValue(REG_I2C_CONTROL);
  if ((control & I2C_CONTROL_BIT6) != 0) RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(control | I2C_CONTROL_MASTER));
  ReadTransfer(addressCount, addressBytes, dataCount, data);
  return 1;
}

int SensorI2cReadWait(std::uint32_t address, std::uint8_t* data, std::int32_t count) {
  // The address bytes are those of a 32-bit value and the window holds four data bytes; a
  // negative count would load 0xFF-ish counts into the master.
  if (count < 0 || count > static_cast<std::int32_t>(I2C_READ_WINDOW)) return 0;
  const auto n = static_cast<std::uint32_t>(count);
  CameraHold hold;
  const std::uint8_t addressBytes[4] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                        static_cast<std::uint8_t>(address >> 16),
                                        static_cast<std::uint8_t>(address >> 24)};
  RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(RegReadValue(REG_I2C_CONTROL) | I2C_CONTROL_MASTER));
  ReadTransfer(n, addressBytes, n, data);
  std::uint8_t status = 0x00;
  if (WaitForBusDone(REG_I2C_STATUS, status) == 0) return 0;
  return (status & BUS_STATUS_ERROR) != 0 ? 0 : 1;
}

int SensorI2cWrite(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                   const std::uint8_t* dataBytes) {
  if (AttachState.pIKsControl == nullptr) return 0;
  CameraHold hold;
  std::uint8_t control = RegReadValue(REG_I2C_CONTROL);
  if (control & I2C_CONTROL_BIT6) RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(control | I2C_CONTROL_MASTER));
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
