// A write transfer of the bridge's I2C master to the image sensor.
#pragma once

#include <cstdint>

namespace hl {

// Loads the master's address, count and data registers and starts the write; returns 1 once the
// start is written, without waiting for the transfer. 0 (nothing sent) while no control
// interface was ever obtained. dataCount is at most 4, the size of the data window.
int SensorI2cWrite(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                   const std::uint8_t* dataBytes);
// One sensor register: address low byte first, then the value's two bytes, low byte first.
int SensorRegWrite(std::uint16_t address, std::uint16_t value);

}  // namespace hl
