// The bridge's second serial engine (registers 0xB400 to 0xB422): one- and two-byte transfers
// between the bridge and a device on its serial bus, addressed by a device byte and an address.
#pragma once

#include <cstdint>

namespace hl {

// Saves 0xB067 in seSavedB067 and forces it to 0x01, sleeping 1 ms when it was 0x00. Always 1.
int SePrepare();

// Each returns 1 when the transfer finished without error, 0 when its status showed an error or
// a wait gave up. 0xB067 is restored from seSavedB067 on every path after the preparation.
int SeRead(std::uint8_t device, std::uint16_t address, std::uint8_t& value);
int SeReadNarrow(std::uint8_t device, std::uint16_t address, std::uint8_t& value);
int SeWrite(std::uint8_t device, std::uint16_t address, std::uint8_t value);
int SeWriteNarrow(std::uint8_t device, std::uint8_t address, std::uint8_t value);
// Two bytes into the bridge at 0x87C0 and 0x87C1, fetched into first and second.
int SeReadPair(std::uint8_t device, std::uint8_t& second, std::uint8_t& first);

}  // namespace hl
