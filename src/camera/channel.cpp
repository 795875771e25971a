// The channel commands and the six channel sequences, one table over one sequence.
#include "camera/camera.h"

#include "xu/camera_hold.h"
#include "xu/registers.h"
#include "xu/transport.h"

namespace hl {
namespace {

constexpr std::uint8_t CHANNEL_WRITE = 0x80;

// The prelude: bits of 0xB04D cleared by read-modify-write (none when 0), then one register
// write (none when reg is 0).
struct Prelude {
  std::uint8_t clearAttachControl;
  std::uint16_t reg;
  std::uint8_t value;
};

struct ChannelSequence {
  Prelude prelude;
  std::uint8_t p1, p2;
  std::uint8_t mask;
  bool set;  // Set: the mask set in register 2 and register 3 written; Get: cleared and read
};

enum { kGetChannel25, kSetChannel25, kSetChannel32, kGetChannel32, kGetChannel33, kGetChannel14 };
constexpr ChannelSequence kSequences[] = {
    {{0, REG_B032, 0x00}, 2, 5, 0x40, false},
    {{0, REG_B032, 0x00}, 2, 5, 0x40, true},
    {{1 << 1, 0, 0}, 3, 2, 0x04, true},
    {{1 << 1, 0, 0}, 3, 2, 0x04, false},
    {{1 << 0, REG_B030, 0x31}, 3, 3, 0x08, false},
    {{0, REG_B032, 0x31}, 1, 4, 0x10, false},
};

int RunPrelude(const Prelude& p) {
  if (p.clearAttachControl != 0 && RegUpdateBits(REG_ATTACH_CONTROL, p.clearAttachControl, false) == 0) return 0;
  if (p.reg != 0 && RegWrite(p.reg, p.value) == 0) return 0;
  return 1;
}

// Reads channel register n, sets or clears the mask and writes it back.
int UpdateChannelReg(const ChannelSequence& s, std::uint8_t n, bool setMask) {
  std::uint8_t value = 0x00;
  if (ChannelRegRead(n, s.p1, s.p2, value) == 0) return 0;
  value = static_cast<std::uint8_t>(setMask ? value | s.mask : value & ~s.mask);
  return ChannelRegWrite(static_cast<std::uint8_t>(CHANNEL_WRITE + n), s.p1, s.p2, value);
}

int Run(const ChannelSequence& s, std::int32_t on, std::int32_t* level) {
  CameraHold hold;
  if (RunPrelude(s.prelude) == 0) return 0;
  if (UpdateChannelReg(s, 1, true) == 0) return 0;
  if (UpdateChannelReg(s, 2, s.set) == 0) return 0;
  if (s.set) return ChannelRegWrite(CHANNEL_WRITE + 3, s.p1, s.p2, on != 0 ? 0x01 : 0x00) != 0 ? 1 : 0;
  std::uint8_t value = 0x00;
  if (ChannelRegRead(3, s.p1, s.p2, value) == 0) return 0;
  *level = (value & s.mask) != 0 ? 1 : 0;
  return 1;
}

}  // namespace

int ChannelRegRead(std::uint8_t n, std::uint8_t p1, std::uint8_t p2, std::uint8_t& value) {
  const std::uint8_t block[4] = {n, p1, p2, 0x00};
  return ControlBlockRead(XU_CTRL_CHANNEL, block, value);
}

int ChannelRegWrite(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t value) {
  const std::uint8_t block[4] = {command, p1, p2, value};
  return XuSet(XU_CTRL_CHANNEL, block, sizeof block);
}

int GetChannel25(std::int32_t& level) { return Run(kSequences[kGetChannel25], 0, &level); }
int GetChannel32(std::int32_t& level) { return Run(kSequences[kGetChannel32], 0, &level); }
int GetChannel33(std::int32_t& level) { return Run(kSequences[kGetChannel33], 0, &level); }
int GetChannel14(std::int32_t& level) { return Run(kSequences[kGetChannel14], 0, &level); }
int SetChannel25(std::int32_t on) { return Run(kSequences[kSetChannel25], on, nullptr); }
int SetChannel32(std::int32_t on) { return Run(kSequences[kSetChannel32], on, nullptr); }

}  // namespace hl
