// Read transfers of the bridge's I2C master from the image sensor: the twins of the write.
// The read-data window holds four bytes (0xB44C to 0xB44F), so a read carries at most 4.
#pragma once

#include <cstdint>

namespace hl {

// Loads the address bytes and the count, starts the read and takes the data window at once,
// without waiting (data[i] is 0x00 where a read fails). 0 with nothing sent while no control
// interface reference is current, otherwise 1.
int SensorI2cRead(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                  std::uint8_t* data);
// count address bytes (those of address, low byte first) and count data bytes, then waits for
// the master's done bit: 1 when the transfer ended without error, 0 on an error, a wait that
// gave up, or a count outside 0 to 4 (nothing sent then).
int SensorI2cReadWait(std::uint32_t address, std::uint8_t* data, std::int32_t count);

}  // namespace hl
