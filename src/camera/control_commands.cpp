// The control-4 command 0x31, the control-7 read and the shared four-byte block read.
#include "camera/camera.h"

#include <cstring>

#include "xu/camera_hold.h"
#include "xu/registers.h"
#include "xu/transport.h"

namespace hl {

// Sends bridge requests through XuSet and XuGet, passing their results back; the block read pairs
// the two, so its GET runs only after a successful SET.
int RegCommand31(std::uint16_t p1, std::uint16_t p2) {
  // p1's high byte is dropped; p2 = 0x1234 goes out as 0x34, 0x12.
  const std::uint8_t block[4] = {REG_CMD_31, static_cast<std::uint8_t>(p1), static_cast<std::uint8_t>(p2),
                                 static_cast<std::uint8_t>(p2 >> 8)};
  return XuSet(XU_CTRL_REG_ACCESS, block, REG_ACCESS_LENGTH);
}

int ReadControl7(std::uint8_t (&bytes)[4]) {
  std::uint8_t reply[4] = {};
  std::uint32_t length = 0;
  int result = XuGet(XU_CTRL_7, reply, &length);
  if (result != 0) std::memcpy(bytes, reply, length);
  return result;
}

int ControlBlockRead(std::uint32_t selector, const std::uint8_t (&block)[4], std::uint8_t& value) {
  CameraHold hold;
  if (XuSet(selector, block, sizeof block) == 0) return 0;
  std::uint8_t reply[4];
  std::memcpy(reply, block, sizeof reply);
  std::uint32_t length = sizeof reply;
  int result = XuGet(selector, reply, &length);
  value = reply[3];
  return result;
}

}  // namespace hl
