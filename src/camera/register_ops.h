// Single-register operations on the bridge that no export reaches: bit switches, checked and
// plain level writes, three-way mode writes and fixed writes.
#pragma once

#include <cstdint>

namespace hl {

// Reads reg and writes it back with the bits of mask set (on) or cleared, the rest as read.
// 0 when the read fails (nothing is written) or the write fails.
int RegUpdateBits(std::uint16_t reg, std::uint8_t mask, bool on);

int SwitchB482Bit5(int on);
int SwitchB066Bit0(int on);
int SwitchB064Bit0(int on);
int SwitchB067Bit0(int on);

int CheckedLevelB03C(int on);
int CheckedLevelB031(int on);
int CheckedLevelB3AB(int on);

int LevelB086(std::uint8_t on);
int LevelB030(std::uint8_t on);
int LevelB03C(std::uint8_t on);
int LevelB030Wide(std::int32_t on);

int ModeB031(std::uint8_t selector);
int ModeB032(std::uint8_t selector);
int ModeB033(std::uint8_t selector);
int ModeB02A(std::uint8_t selector);

int FixB04FTo04();
int FixB04FTo07();
int Fix9000On();
int Fix9000Off();

int ReadB91B(std::uint8_t& value);

}  // namespace hl
