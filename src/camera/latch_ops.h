// Internal operations on the latch register 0x8107 (snapshot latch bit 0, GPIO latch bit 2),
// which report the register access and the latch state separately.
#pragma once

#include <cstdint>

namespace hl {

int ReadLatchStatus(std::uint8_t& value);
int WriteLatchStatus(std::uint8_t value);
// The register's bits 0 to 2 into value (masked whatever the read's outcome); the read's result.
int ReadLatchLow3(std::uint8_t& value);
// Writes the register back with bits 0 to 2 cleared, also after a failed read; the write's result.
int ClearLatchLow3();
// isSet := bit 1 of the register; always 1.
int TestLatchBit1(std::int32_t& isSet);
// The register AND 0x04.
int TestGpioLatch();
// latched := whether the latch bit was set; a set latch is cleared. 0 when the register could
// not be read, else 1 or the clearing write's result.
int TakeSnapshotLatch(std::uint8_t& latched);
int TakeGpioLatch(std::uint8_t& latched);
// 1 when bit 5 of 0x8107 is set or else 0x86E9 holds exactly 0x01.
int TestBit5Or86E9();

}  // namespace hl
