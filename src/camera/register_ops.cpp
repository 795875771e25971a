// The single-register families, each a table of registers and values over one operation.
#include "camera/camera.h"

#include "xu/camera_hold.h"
#include "xu/registers.h"

namespace hl {
namespace {

// Read-modify-write of one bit.
struct SwitchRow {
  std::uint16_t reg;
  std::uint8_t mask;
};
enum { kSwitchB482Bit5, kSwitchB066Bit0, kSwitchB064Bit0, kSwitchB067Bit0 };
constexpr SwitchRow kSwitches[] = {
    {REG_I2C_CONTROL, 1 << 5},
    {REG_B066, 1 << 0},
    {REG_B064, 1 << 0},
    {REG_B067, 1 << 0},
};

// A read that must succeed (its value is not used), then the on or off value.
struct CheckedRow {
  std::uint16_t reg;
  std::uint8_t on;
  std::uint8_t off;
};
enum { kCheckedB03C, kCheckedB031, kCheckedB3AB };
constexpr CheckedRow kChecked[] = {
    {REG_B03C, REG_LEVEL_HIGH, REG_LEVEL_LOW},
    {REG_B031, REG_LEVEL_HIGH, REG_LEVEL_LOW},
    {REG_B3AB, 0x18, 0x00},
};

// Selector 1 writes the high level, 2 the low level, anything else the register's third value.
struct ModeRow {
  std::uint16_t reg;
  std::uint8_t third;
};
enum { kModeB031, kModeB032, kModeB033, kModeB02A };
constexpr ModeRow kModes[] = {
    {REG_B031, 0x3D},
    {REG_B032, 0x00},
    {REG_B033, 0x31},
    {REG_B02A, 0x31},
};

int Switch(const SwitchRow& row, int on) { return RegUpdateBits(row.reg, row.mask, on != 0); }

int Checked(const CheckedRow& row, int on) {
  CameraHold hold;
  std::uint8_t unused = 0x00;
  if (RegRead(row.reg, unused) == 0) return 0;
  return RegWrite(row.reg, on != 0 ? row.on : row.off);
}

int Level(std::uint16_t reg, bool on) { return RegWrite(reg, on ? REG_LEVEL_HIGH : REG_LEVEL_LOW); }

int Mode(const ModeRow& row, std::uint8_t selector) {
  std::uint8_t value = selector == 1 ? REG_LEVEL_HIGH : selector == 2 ? REG_LEVEL_LOW : row.third;
  return RegWrite(row.reg, value);
}

}  // namespace

int RegUpdateBits(std::uint16_t reg, std::uint8_t mask, bool on) {
  CameraHold hold;
  std::uint8_t value = 0x00;
  if (RegRead(reg, value) == 0) return 0;
  value = static_cast<std::uint8_t>(on ? value | mask : value & ~mask);
  return RegWrite(reg, value) != 0 ? 1 : 0;
}

int SwitchB482Bit5(int on) { return Switch(kSwitches[kSwitchB482Bit5], on); }
int SwitchB066Bit0(int on) { return Switch(kSwitches[kSwitchB066Bit0], on); }
int SwitchB064Bit0(int on) { return Switch(kSwitches[kSwitchB064Bit0], on); }
int SwitchB067Bit0(int on) { return Switch(kSwitches[kSwitchB067Bit0], on); }

int CheckedLevelB03C(int on) { return Checked(kChecked[kCheckedB03C], on); }
int CheckedLevelB031(int on) { return Checked(kChecked[kCheckedB031], on); }
int CheckedLevelB3AB(int on) { return Checked(kChecked[kCheckedB3AB], on); }

// The byte forms test only the low 8 bits; the wide form tests all 32.
int LevelB086(std::uint8_t on) { return Level(REG_B086, on != 0); }
int LevelB030(std::uint8_t on) { return Level(REG_B030, on != 0); }
int LevelB03C(std::uint8_t on) { return Level(REG_B03C, on != 0); }
int LevelB030Wide(std::int32_t on) { return Level(REG_B030, on != 0); }

int ModeB031(std::uint8_t selector) { return Mode(kModes[kModeB031], selector); }
int ModeB032(std::uint8_t selector) { return Mode(kModes[kModeB032], selector); }
int ModeB033(std::uint8_t selector) { return Mode(kModes[kModeB033], selector); }
int ModeB02A(std::uint8_t selector) { return Mode(kModes[kModeB02A], selector); }

int FixB04FTo04() { return RegWrite(REG_B04F, 0x04); }
int FixB04FTo07() { return RegWrite(REG_B04F, 0x07); }
int Fix9000On() { return RegWrite(REG_9000, 0x01); }
int Fix9000Off() { return RegWrite(REG_9000, 0x00); }

// Straight into the caller's byte: it keeps its entry value when the read fails.
int ReadB91B(std::uint8_t& value) { return RegRead(REG_B91B, value); }

}  // namespace hl
