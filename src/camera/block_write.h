// BlockWrite: up to 32 bytes from a 16-bit address, by the path that the attached device's
// extension-unit class (xuKind) takes.
#pragma once

#include <cstdint>

namespace hl {

constexpr std::uint8_t BLOCK_WRITE_MAX = 32;

// 0 with nothing sent for a count above 32, no DevRecord at currentIndex or an unknown kind.
// Byte-wise serial-memory path: 1, or 0 at the first failing byte. Short-block path: a failing
// control-23 request's status as it stands (non-zero, so compare the result with 1), else 1 when
// the control-24 request succeeded, 0 when not. Long-block path: 1 or 0 from its one request.
// The short and long paths make their register setup once per attach (sensorPathReady);
// setupFlag adds 0x810E := 0x04 to the long path's.
std::int32_t BlockWrite(std::uint16_t address, const std::uint8_t* data, std::uint8_t count, std::int32_t setupFlag);

}  // namespace hl
