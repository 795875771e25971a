// The simulated bridge chip: registers with the side effects the library relies on, and the
// extension-unit controls that reach them.
#include "platform/sim/bridge.h"

#include <algorithm>
#include <cstring>

#include "platform/node_header.h"

namespace sim {

using platform::Hresult;

// The extern declarations in bridge.h give these const definitions external linkage; without them
// a namespace-scope const would be private to this file.
const platform::Guid XU_SET_PRIMARY = {0xA917C75D, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
const platform::Guid XU_SET_ALTERNATE = {0xBBAEDEE3, 0xECC2, 0x424D, {0x80, 0x2C, 0x72, 0xF2, 0xEB, 0x3D, 0xFB, 0x57}};

namespace {

std::uint16_t Address(std::uint8_t low, std::uint8_t high) { return static_cast<std::uint16_t>(low | (high << 8)); }

// Runs one transfer to completion from operands already in the registers: the sensor address in
// 0xB446 (low) and 0xB447 (high), the byte count in 0xB438.
void I2cTransfer(Bridge& b, bool write) {
  std::uint16_t address = Address(b.regs[0xB446], b.regs[0xB447]);
  // Four is all the data windows hold: a fifth byte would run from 0xB440 into the trigger at
  // 0xB444, or from 0xB44C into the status at 0xB450.
  std::uint32_t count = std::min<std::uint32_t>(b.regs[0xB438], 4);
  SensorTransfer t{address, {}, write};
  for (std::uint32_t i = 0; i < count; ++i) {
    auto reg = static_cast<std::uint16_t>(address + i);
    if (write)
      b.sensor[reg] = b.regs[0xB440 + i];
    else
      b.regs[0xB44C + i] = b.sensor[reg];
    if (b.recordSensorTransfers) t.data.push_back(write ? b.regs[0xB440 + i] : b.regs[0xB44C + i]);
  }
  if (b.recordSensorTransfers) b.sensorTransfers.push_back(t);
  b.regs[0xB450] = b.i2cStatusAfterTransfer;
}

// The memory address a serial-engine transfer names: with one address byte the upper bits
// travel in the device byte, as on small serial memories.
std::uint16_t SeAddress(const Bridge& b) {
  std::uint8_t mode = b.regs[0xB420];
  std::uint8_t device = b.regs[0xB422];
  // Device bits 1-3 become address bits 8-10: in mode 0, device 0xA2 with 0x34 in 0xB402 gives
  // 0x0100 | 0x34 = 0x0134.
  std::uint16_t folded = static_cast<std::uint16_t>((device & 0x0E) << 7);
  std::uint16_t high = static_cast<std::uint16_t>(b.regs[0xB403] << 8);
  if (mode == 0) return static_cast<std::uint16_t>(folded | b.regs[0xB402]);
  if (mode == 1) return static_cast<std::uint16_t>(high | b.regs[0xB402]);
  return static_cast<std::uint16_t>(high | folded | b.regs[0xB402]);
}

void SeTransfer(Bridge& b) {
  std::uint16_t address = SeAddress(b);
  if (b.regs[0xB408] == 0x01) {
    std::uint16_t buffer = Address(b.regs[0xB405], b.regs[0xB406]);
    // Both addresses wrap at 16 bits, and the bytes are stored directly, so a buffer lying over a
    // trigger register starts no further transfer.
    for (std::uint32_t i = 0; i < b.regs[0xB400]; ++i)
      b.regs[static_cast<std::uint16_t>(buffer + i)] = b.serialMemory[static_cast<std::uint16_t>(address + i)];
  } else if (b.regs[0xB422] & 0x01) {
    b.serialMemory[address] = b.regs[0xB40B];
  } else {
    b.regs[0xB40A] = b.serialMemory[address];
  }
  b.regs[0xB407] = b.seStatusAfterTransfer;
}

// Builds a GET's answer from the window that the last SET left. The fourth byte is looked up now,
// so a repeated GET sees a register that changed in between.
void FillReply(Bridge& b, std::uint32_t selector, std::uint8_t* out, std::uint32_t length) {
  // Clears the whole reply first, since the stored block may be shorter than length, or empty when
  // nothing was written yet.
  std::fill(out, out + length, 0);
  std::array<std::uint8_t, 4> reply{};
  switch (selector) {
    case 4:
      reply = b.regWindow;
      reply[3] = b.regs[Address(reply[1], reply[2])];
      break;
    case 5:
      reply = b.memWindow;
      reply[3] = b.serialMemory[Address(reply[1], reply[2])];
      break;
    case 8:
      reply = b.channelWindow;
      // Here byte 1 is the most significant, unlike the low-first addresses of controls 4 and 5.
      reply[3] = b.channels[(reply[1] << 16) | (reply[2] << 8) | reply[0]];
      break;
    case 7:
      std::copy_n(b.control7.begin(), std::min<std::size_t>(length, b.control7.size()), out);
      return;
    default: {
      const auto& block = b.lastBlock[selector];
      std::copy_n(block.begin(), std::min<std::size_t>(length, block.size()), out);
      return;
    }
  }
  std::copy_n(reply.begin(), std::min<std::uint32_t>(length, 4), out);
}

void TakeBlock(Bridge& b, std::uint32_t selector, const std::uint8_t* in, std::uint32_t length) {
  std::array<std::uint8_t, 4> block{};
  std::copy_n(in, std::min<std::uint32_t>(length, 4), block.begin());
  switch (selector) {
    case 4:
      b.regWindow = block;
      // Any other command byte only selects the address that the next GET reads.
      if (block[0] == 0x20) BridgeWriteRegister(b, Address(block[1], block[2]), block[3]);
      break;
    case 5:
      b.memWindow = block;
      if (block[0] & 0x01) b.serialMemory[Address(block[1], block[2])] = block[3];
      break;
    case 8:
      b.channelWindow = block;
      // The top bit marks a write and is left out of the key: {0x83, 0x01, 0x02, v} stores v under
      // 0x010203, where a GET after {0x03, 0x01, 0x02, 0} finds it.
      if (block[0] & 0x80) b.channels[(block[1] << 16) | (block[2] << 8) | (block[0] & 0x7F)] = block[3];
      break;
    default:
      // A block for control 7 lands here too, but its GET keeps answering from control7.
      b.lastBlock[selector].assign(in, in + length);
      break;
  }
}

}  // namespace

std::uint8_t SerialMemoryByte(std::uint16_t address) {
  // Folding in the high byte tells pages apart: address 0x0000 gives 0xA5 and 0x0100 gives 0xA4.
  return static_cast<std::uint8_t>((address * 0x1Du) ^ (address >> 8) ^ 0xA5u);
}

void PowerUp(Bridge& b) {
  b.regs.fill(0);
  b.sensor.clear();
  b.channels.clear();
  b.lastBlock.clear();
  b.regWindow = b.memWindow = b.channelWindow = {};
  b.regs[0xB407] = 0x02;
  b.regs[0xB00A] = 0x8A;
  b.regs[0xB00B] = 0x33;
  b.sensor[0x0000] = 0x56;
  b.sensor[0x0001] = 0x33;
  b.sensor[0x300A] = 0x56;
  b.sensor[0x300B] = 0x40;
}

Bridge NewBridge() {
  Bridge b;
  PowerUp(b);
  // The counter is wider than 16 bits because a 16-bit one would wrap to 0 before reaching the
  // size 0x10000.
  for (std::uint32_t a = 0; a < b.serialMemory.size(); ++a) b.serialMemory[a] = SerialMemoryByte(static_cast<std::uint16_t>(a));
  return b;
}

// Stores the value, then runs any transfer it triggers before returning, so operands must be
// written before the trigger and the status is ready at the next read.
void BridgeWriteRegister(Bridge& b, std::uint16_t address, std::uint8_t value) {
  b.regs[address] = value;
  if (address == 0xB444 && (value == 0x01 || value == 0x02)) I2cTransfer(b, value == 0x01);
  if (address == 0xB409 && value == 0x01) SeTransfer(b);
}

Hresult BridgeProperty(Bridge& b, Answers answers, NodeKind node, const std::uint8_t* header,
                       std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                       std::uint32_t* bytesReturned) {
  if (header == nullptr || headerLength < 32 || bytesReturned == nullptr) return platform::HR_ERROR_INVALID_PARAMETER;
  *bytesReturned = 0;
  // Decoding reads 32 bytes, so it has to follow the length check.
  const platform::NodeHeader h = platform::DecodeNodeHeader(header);
  const std::uint32_t selector = h.id;
  const bool get = h.IsGet(), set = h.IsSet();
  auto* bytes = static_cast<std::uint8_t*>(data);
  // Equal flags mean neither GET nor SET, or both.
  if (get == set || (bytes == nullptr && dataLength != 0)) return platform::HR_ERROR_INVALID_PARAMETER;
  if (node == NodeKind::Missing) return platform::HR_ERROR_NOT_FOUND;
  const platform::Guid* answered = answers == Answers::Primary     ? &XU_SET_PRIMARY
                                   : answers == Answers::Alternate ? &XU_SET_ALTERNATE
                                                                   : nullptr;
  if (node != NodeKind::Unit || answered == nullptr || !(h.set == *answered))
    return platform::HR_ERROR_SET_NOT_FOUND;

  auto control = b.controlLength.find(selector);
  if (control == b.controlLength.end()) return platform::HR_ERROR_NOT_FOUND;
  const std::uint32_t length = control->second;
  // Must precede the size check, which would otherwise answer a length query as a short buffer.
  // Past this point bytes is not null.
  if (dataLength == 0) {
    *bytesReturned = length;
    return platform::HR_ERROR_MORE_DATA;
  }
  if (dataLength < length) return platform::HR_ERROR_INSUFFICIENT_BUFFER;
  if (get) {
    // Passes the control's length, not the caller's: a GET of control 23 with 40 bytes fills 33
    // and leaves the last 7 alone.
    FillReply(b, selector, bytes, length);
    *bytesReturned = length;
  } else {
    TakeBlock(b, selector, bytes, length);
  }
  return platform::HR_OK;
}

}  // namespace sim
