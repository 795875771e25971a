// One serial-engine frame; the five transfers differ only in the data of their variant.
#include "camera/camera.h"

#include "platform/platform.h"
#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {
namespace {

constexpr std::uint8_t B067_FORCED = 0x01;
constexpr std::uint8_t SE_DEVICE_WRITE = 0x01;
constexpr std::uint8_t SE_MODE_TWO_BYTES = 1;  // REG_SE_ADDRESS_MODE: the high byte travels in 0xB403

struct SeVariant {
  bool readsMode;  // the address mode comes from 0xB420; otherwise 0xB420 := 0x00
  bool write;      // device bit 0 set, the value sent through 0xB40B
  bool pair;       // two bytes into the bridge at 0x87C0 instead of one addressed byte
};
enum { kSeRead, kSeWrite, kSeReadNarrow, kSeWriteNarrow, kSeReadPair };
constexpr SeVariant kVariants[] = {
    {true, false, false},
    {true, true, false},
    {false, false, false},
    {false, true, false},
    {false, false, true},
};

// Bits 8 to 14 of the address in bits 1 to 7 of the device byte.
std::uint8_t Folded(std::uint16_t address) { return static_cast<std::uint8_t>((address >> 7) & 0xFE); }

// Register results are not looked at: only the status decides. value is sent by the write
// variants and received by the others; second is the pair's second byte.
int Transfer(const SeVariant& v, std::uint8_t device, std::uint16_t address, std::uint8_t& value,
             std::uint8_t* second) {
  CameraHold hold;
  SePrepare();
  RegWrite(REG_I2C_CONTROL, static_cast<std::uint8_t>(RegReadValue(REG_I2C_CONTROL) & ~I2C_CONTROL_MASTER));
  std::uint8_t status = 0x00;
  if (WaitForBusDone(REG_SE_STATUS, status) == 0) {
    RegWrite(REG_B067, CameraState.seSavedB067);
    return 0;
  }

  RegWrite(REG_B408, v.pair ? 0x01 : 0x00);
  std::uint8_t mode = 0x00;
  if (v.readsMode)
    mode = RegReadValue(REG_SE_ADDRESS_MODE);
  else
    RegWrite(REG_SE_ADDRESS_MODE, 0x00);
  RegWrite(REG_SE_ADDRESS + 1, mode != 0 ? static_cast<std::uint8_t>(address >> 8) : 0x00);
  RegWrite(REG_SE_ADDRESS, static_cast<std::uint8_t>(address));
  if (v.pair) {
    RegWrite(REG_SE_BUFFER + 1, static_cast<std::uint8_t>(REG_87C0 >> 8));
    RegWrite(REG_SE_BUFFER, static_cast<std::uint8_t>(REG_87C0));
  }
  std::uint8_t deviceByte = device;
  if (mode != SE_MODE_TWO_BYTES) deviceByte |= Folded(address);
  if (v.write) deviceByte |= SE_DEVICE_WRITE;
  RegWrite(REG_SE_DEVICE, deviceByte);
  if (v.write) RegWrite(REG_SE_WRITE_DATA, value);
  RegWrite(REG_SE_COUNT, v.pair ? 0x02 : 0x01);
  RegWrite(REG_B401, 0x00);
  RegWrite(REG_SE_START, 0x01);

  int done = WaitForBusDone(REG_SE_STATUS, status);
  RegWrite(REG_B067, CameraState.seSavedB067);
  if (done == 0 || (status & BUS_STATUS_ERROR) != 0) return 0;
  if (v.pair) {
    value = RegReadValue(REG_87C0);
    *second = RegReadValue(REG_87C0 + 1);
  } else if (!v.write) {
    value = RegReadValue(REG_SE_READ_DATA);
  }
  return 1;
}

}  // namespace

int SePrepare() {
  CameraHold hold;
  CameraState.seSavedB067 = RegReadValue(REG_B067);
  RegWrite(REG_B067, B067_FORCED);
  if (CameraState.seSavedB067 == 0x00) platform::Active().sleep(1);
  return 1;
}

int SeRead(std::uint8_t device, std::uint16_t address, std::uint8_t& value) {
  return Transfer(kVariants[kSeRead], device, address, value, nullptr);
}

int SeReadNarrow(std::uint8_t device, std::uint16_t address, std::uint8_t& value) {
  return Transfer(kVariants[kSeReadNarrow], device, address, value, nullptr);
}

int SeWrite(std::uint8_t device, std::uint16_t address, std::uint8_t value) {
  return Transfer(kVariants[kSeWrite], device, address, value, nullptr);
}

int SeWriteNarrow(std::uint8_t device, std::uint8_t address, std::uint8_t value) {
  return Transfer(kVariants[kSeWriteNarrow], device, address, value, nullptr);
}

int SeReadPair(std::uint8_t device, std::uint8_t& second, std::uint8_t& first) {
  return Transfer(kVariants[kSeReadPair], device, 0x0000, first, &second);
}

}  // namespace hl
