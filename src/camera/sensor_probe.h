// Identity probes of the bridge and its image sensor, and the operations admitted only once a
// probe has found a sensor kind (sensorAFound, sensorBFound: never cleared once set).
#pragma once

#include <cstdint>

namespace hl {

// 1 when the bridge's chip id reads 0x8A 0x33 and the sensor id at sensor address 0 is one
// of the kind's: 0x1801 for the first kind, 0x3356 or 0x3256 for the second.
int ProbeSensorA();
int ProbeSensorB();

// Each probes while its gate is closed, then performs its access and returns its result, or
// returns 0 with no access when the gate stays closed.
// Either sensor kind: a two-byte sensor register read (data: 2 bytes) or write (the value's
// two low bytes, low byte first).
int GatedI2cRead(std::uint16_t address, std::uint8_t* data);
int GatedI2cWrite(std::uint16_t address, std::uint32_t value);
// One kind only: a bridge register read or write.
int GatedRegReadA(std::uint16_t address, std::uint8_t& value);
int GatedRegWriteA(std::uint16_t address, std::uint8_t value);
int GatedRegReadB(std::uint16_t address, std::uint8_t& value);
int GatedRegWriteB(std::uint16_t address, std::uint8_t value);

}  // namespace hl
