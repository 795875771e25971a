// Requests on extension-unit controls other than the register window's read and write: the
// 0x31 command on control 4, the read of control 7, and the SET-then-GET of a four-byte
// command block that the channel and serial-memory reads share.
#pragma once

#include <cstdint>

namespace hl {

// SET of control 4 with 0x31, p1's low byte, p2's low byte, p2's high byte; the SET's result.
int RegCommand31(std::uint16_t p1, std::uint16_t p2);
// GET of control 7 with no SET before it. On success the reply is copied into bytes; on
// failure bytes are left as they were. The GET's result.
int ReadControl7(std::uint8_t (&bytes)[4]);
// SET of block on selector, then GET into a copy of it: value := byte 3 of that copy (the
// reply's byte 3 after a four-byte reply, else the 0x00 the block carried). 0 with value
// untouched when the SET fails; otherwise the GET's result.
int ControlBlockRead(std::uint32_t selector, const std::uint8_t (&block)[4], std::uint8_t& value);

}  // namespace hl
