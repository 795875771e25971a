// Byte access to the serial memory behind extension-unit control 5, and the 0xB086 operations
// that set bit 3 of its byte 0x0090 first.
#pragma once

#include <cstdint>

namespace hl {

// The device byte of the serial memory that the library addresses.
constexpr std::uint8_t SERIAL_MEM_DEVICE_A0 = 0xA0;

// SET of device OR 0x01, address low, address high, value; the SET's result.
int SerialMemWrite(std::uint8_t device, std::uint16_t address, std::uint8_t value);
// SET of device AND 0xFE, address low, address high, 0x00, then GET: 0 with value untouched
// when the SET fails, otherwise the GET's result (value 0x00 after a failed GET or a short reply).
int SerialMemRead(std::uint8_t device, std::uint16_t address, std::uint8_t& value);
int MemWriteA0(std::uint16_t address, std::uint8_t value);
int MemReadA0(std::uint16_t address, std::uint8_t& value);

// Sets bit 3 of memory byte 0x0090 (0 with nothing written when it cannot be read), then
// writes 0xB086 := 0x31 or 0x20 and returns that write's result.
int Mem90Bit3ThenB086To31();
int Mem90Bit3ThenB086To20();
// LevelB086 after a one-time Mem90Bit3ThenB086To20 (repeated until it succeeds once).
int LevelB086WithMem90(std::uint8_t on);

}  // namespace hl
