// The bounded wait for a bridge bus engine: reads its status register until the done bit shows.
#pragma once

#include <cstdint>

namespace hl {

// Status bits of the serial engine (REG_SE_STATUS) and the I2C master (REG_I2C_STATUS).
constexpr std::uint8_t BUS_STATUS_DONE = 0x02;
constexpr std::uint8_t BUS_STATUS_ERROR = 0x01;

// How many status reads a wait makes before it gives up. A register read is three USB control
// transfers of about 1 ms each, so the wait lasts about 0.3 s: far beyond a serial-memory write
// cycle or a four-byte I2C transfer, short enough that a host does not seem hung.
constexpr int BUS_STATUS_READS = 100;

// Reads reg until BUS_STATUS_DONE is set: 1 with status holding the value that showed it. 0 after
// BUS_STATUS_READS reads without it, or at once when a read fails: a device that stops answering
// makes each failed request last up to the driver's timeout, so failed reads are not retried.
int WaitForBusDone(std::uint16_t reg, std::uint8_t& status);

}  // namespace hl
