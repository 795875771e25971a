// The serial memory on control 5 and the operations built on it.
#include "camera/camera.h"

#include "xu/camera_hold.h"
#include "xu/registers.h"
#include "xu/transport.h"

namespace hl {
namespace {

constexpr std::uint8_t SERIAL_MEM_WRITE = 0x01;  // bit 0 of the device byte: the direction
constexpr std::uint16_t MEM_SETUP_ADDRESS = 0x0090;
// ORed into the byte just read, so its other seven bits survive: 0x41 becomes 0x49.
constexpr std::uint8_t MEM_SETUP_BIT = 0x08;

int Mem90Bit3ThenB086(std::uint8_t b086) {
  CameraHold hold;
  std::uint8_t value = 0x00;
  if (MemReadA0(MEM_SETUP_ADDRESS, value) == 0) return 0;
  MemWriteA0(MEM_SETUP_ADDRESS, static_cast<std::uint8_t>(value | MEM_SETUP_BIT));
  return RegWrite(REG_B086, b086);
}

}  // namespace

int SerialMemWrite(std::uint8_t device, std::uint16_t address, std::uint8_t value) {
  // Writing 0x49 to address 0x0090 of device 0xA0 sends A1 90 00 49.
  const std::uint8_t block[4] = {static_cast<std::uint8_t>(device | SERIAL_MEM_WRITE), static_cast<std::uint8_t>(address),
                                 static_cast<std::uint8_t>(address >> 8), value};
  return XuSet(XU_CTRL_SERIAL_MEM, block, sizeof block);
}

int SerialMemRead(std::uint8_t device, std::uint16_t address, std::uint8_t& value) {
  // Clearing bit 0 makes 0xA0 and 0xA1 select the same device; the last byte only fills the
  // value's place.
  const std::uint8_t block[4] = {static_cast<std::uint8_t>(device & ~SERIAL_MEM_WRITE),
                                 static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8), 0x00};
  return ControlBlockRead(XU_CTRL_SERIAL_MEM, block, value);
}

int MemWriteA0(std::uint16_t address, std::uint8_t value) {
  return SerialMemWrite(SERIAL_MEM_DEVICE_A0, address, value);
}

int MemReadA0(std::uint16_t address, std::uint8_t& value) {
  return SerialMemRead(SERIAL_MEM_DEVICE_A0, address, value);
}

int Mem90Bit3ThenB086To31() { return Mem90Bit3ThenB086(0x31); }

int Mem90Bit3ThenB086To20() { return Mem90Bit3ThenB086(0x20); }

int LevelB086WithMem90(std::uint8_t on) {
  CameraHold hold;
  if (CameraState.b086SetupDone == 0) {
    if (Mem90Bit3ThenB086To20() == 0) return 0;
    CameraState.b086SetupDone = 1;
  }
  return LevelB086(on);
}

}  // namespace hl
