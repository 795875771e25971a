// RegRead and RegWrite: one bridge register through control 4.
#include "xu/registers.h"

#include <cstring>

#include "xu/camera_hold.h"
#include "xu/transport.h"

namespace hl {

int RegRead(std::uint16_t address, std::uint8_t& value) {
  std::uint8_t block[4] = {REG_CMD_READ, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                           value};
  // The SET that selects the register and the GET that reads it are one operation.
  CameraHold hold;
  if (XuSet(XU_CTRL_REG_ACCESS, block, REG_ACCESS_LENGTH) == 0) return 0;
  std::uint8_t reply[4];
  std::memcpy(reply, block, sizeof reply);
  std::uint32_t length = REG_ACCESS_LENGTH;
  int result = XuGet(XU_CTRL_REG_ACCESS, reply, &length);
  std::memcpy(block, reply, length);
  value = block[3];
  return result;
}

std::uint8_t RegReadValue(std::uint16_t address) {
  std::uint8_t value = 0x00;
  RegRead(address, value);
  return value;
}

int RegWrite(std::uint16_t address, std::uint8_t value) {
  // Writing 0x22 to 0xB03D sends 20 3D B0 22.
  std::uint8_t block[4] = {REG_CMD_WRITE, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                           value};
  return XuSet(XU_CTRL_REG_ACCESS, block, REG_ACCESS_LENGTH);
}

}  // namespace hl
