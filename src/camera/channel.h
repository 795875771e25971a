// Channel commands through extension-unit control 8, and the short sequences built on them.
// A channel (p1, p2) has three one-byte registers: command n reads register n, 0x80 + n
// writes it.
#pragma once

#include <cstdint>

namespace hl {

// value := channel register n of (p1, p2): 0 with value untouched when the SET fails,
// otherwise the GET's result (value 0x00 after a failed GET or a short reply).
int ChannelRegRead(std::uint8_t n, std::uint8_t p1, std::uint8_t p2, std::uint8_t& value);
// SET of the block command, p1, p2, value; the SET's result.
int ChannelRegWrite(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t value);

// 1 when every step succeeded; a Get leaves level as it was when a step fails.
int GetChannel25(std::int32_t& level);
int GetChannel32(std::int32_t& level);
int GetChannel33(std::int32_t& level);
int GetChannel14(std::int32_t& level);
int SetChannel25(std::int32_t on);
int SetChannel32(std::int32_t on);

}  // namespace hl
