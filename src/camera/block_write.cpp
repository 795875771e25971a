// BlockWrite on its three paths, and XuRawSet, the SET with the caller's bytes as they stand that
// the block paths send.
#include "camera/camera.h"

#include <cstring>

#include "devices/devices.h"
#include "xu/attach_state.h"
#include "xu/camera_hold.h"
#include "xu/registers.h"
#include "xu/transport.h"

namespace hl {

// The caller keeps length within the size of bytes: it is cast to unsigned unchecked, so a
// negative value would become a huge one.
platform::Hresult XuRawSet(std::int32_t selector, std::int32_t length, std::uint8_t* bytes) {
  std::uint8_t header[KSP_NODE_SIZE];
  BuildNodeHeader(header, static_cast<std::uint32_t>(selector), XU_FLAGS_SET);
  if (AttachState.pIKsControl == nullptr) return platform::HR_POINTER;
  std::uint32_t count = 0;
  return SendLearning(header, bytes, static_cast<std::uint32_t>(length), &count);
}

namespace {

constexpr std::int32_t SHORT_BLOCK_DATA_LENGTH = 33;  // control 23
constexpr std::int32_t SHORT_BLOCK_LENGTH = 4;        // control 24 on a short-block unit
constexpr std::int32_t LONG_BLOCK_LENGTH = 36;        // control 24 on a long-block unit
constexpr std::uint8_t SHORT_BLOCK_TAG = 0x20;
constexpr std::uint8_t LONG_BLOCK_TAG = 0xA1;

// Sends one request per byte and stops at the first failure, leaving the earlier bytes written.
// The cast wraps the address at 16 bits: after 0xFFFF comes 0x0000.
int Bytewise(std::uint16_t address, const std::uint8_t* data, std::uint8_t count) {
  for (std::uint8_t i = 0; i < count; ++i)
    if (MemWriteA0(static_cast<std::uint16_t>(address + i), data[i]) == 0) return 0;
  return 1;
}

// Takes two requests in a fixed order: the data goes out on control 23 first, and control 24 then
// names the address, only if the first succeeded.
std::int32_t ShortBlock(std::uint16_t address, const std::uint8_t* data, std::uint8_t count) {
  if (AttachState.sensorPathReady == 0) {
    std::uint8_t setup[REG_ACCESS_LENGTH] = {REG_CMD_WRITE, static_cast<std::uint8_t>(REG_811E),
                                             static_cast<std::uint8_t>(REG_811E >> 8), 0x21};
    XuRawSet(XU_CTRL_REG_ACCESS, REG_ACCESS_LENGTH, setup);
    AttachState.sensorPathReady = 1;
  }
  // All 33 bytes are sent, the tag and 32 data bytes. A shorter block is padded with zeros, and
  // count itself is not sent.
  std::uint8_t block[SHORT_BLOCK_DATA_LENGTH] = {SHORT_BLOCK_TAG};
  if (count > 0) std::memcpy(block + 1, data, count);
  platform::Hresult status = XuRawSet(XU_CTRL_23, SHORT_BLOCK_DATA_LENGTH, block);
  if (status != 0) return status;
  // Address low byte first: 0x1234 gives 34 12 00 20.
  std::uint8_t target[SHORT_BLOCK_LENGTH] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                             0x00, SHORT_BLOCK_TAG};
  return XuRawSet(XU_CTRL_BLOCK, SHORT_BLOCK_LENGTH, target) == 0 ? 1 : 0;
}

// setupFlag counts only while sensorPathReady is 0; once the setup has run, a different flag on a
// later call changes nothing.
int LongBlock(std::uint16_t address, const std::uint8_t* data, std::uint8_t count, std::int32_t setupFlag) {
  if (AttachState.sensorPathReady == 0) {
    RegWrite(REG_PROBE_SETUP, 0x24);
    if (setupFlag != 0) RegWrite(REG_810E, 0x04);
    RegWrite(REG_B067, 0x01);
    AttachState.sensorPathReady = 1;
  }
  // One request carries everything: address 0x1234 with two bytes gives A1 34 12 02, the two
  // bytes, then 30 zeros.
  std::uint8_t block[LONG_BLOCK_LENGTH] = {LONG_BLOCK_TAG, static_cast<std::uint8_t>(address),
                                           static_cast<std::uint8_t>(address >> 8), count};
  // With count 0, data is not touched and may be null.
  if (count > 0) std::memcpy(block + 4, data, count);
  return XuRawSet(XU_CTRL_BLOCK, LONG_BLOCK_LENGTH, block) == 0 ? 1 : 0;
}

}  // namespace

std::int32_t BlockWrite(std::uint16_t address, const std::uint8_t* data, std::uint8_t count, std::int32_t setupFlag) {
  // This bound keeps the memcpy of both block paths inside their fixed arrays, so it must precede
  // the dispatch.
  if (count > BLOCK_WRITE_MAX) return 0;
  if (AttachState.currentIndex >= DevList.size()) return 0;
  // A whole block, its one-time setup included, is one operation.
  CameraHold hold;
  switch (DevList[AttachState.currentIndex].xuKind) {
    case XU_KIND_BASIC:
      return Bytewise(address, data, count);
    case XU_KIND_SHORT_BLOCK:
      return ShortBlock(address, data, count);
    case XU_KIND_LONG_BLOCK:
      return LongBlock(address, data, count, setupFlag);
    default:
      return 0;
  }
}

}  // namespace hl
