// The simulated bridge chip behind a camera's extension unit: its registers, the I2C master with
// an OV5640 register file, the serial engine and serial memory, and the extension-unit controls.
// Plain data plus one entry point that answers a property request, so that the simulated
// platform and the Windows test filter answer requests the same way.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/platform.h"

namespace sim {

// Which extension-unit property set a device answers to.
enum class Answers { Primary, Alternate, Neither };

struct SensorTransfer {
  std::uint16_t address;
  std::vector<std::uint8_t> data;
  bool write;
};

struct Bridge {
  std::array<std::uint8_t, 0x10000> regs{};
  // OV5640 registers, 16-bit addresses; an I2C write of n bytes lands at address, address + 1, ...
  std::map<std::uint16_t, std::uint8_t> sensor;
  std::vector<SensorTransfer> sensorTransfers;
  // Off, transfers are not recorded, so that a long run neither grows nor reaches the heap.
  bool recordSensorTransfers = true;
  // The serial memory behind control 5 and the serial engine, indexed by memory address.
  std::array<std::uint8_t, 0x10000> serialMemory{};
  // Channel registers of control 8: key (p1 << 16) | (p2 << 8) | n.
  std::map<std::uint32_t, std::uint8_t> channels;
  // Reply of control 7.
  std::vector<std::uint8_t> control7{0x11, 0x22, 0x33, 0x44};
  // Data length of each control the unit has; a selector not listed is not a control.
  std::map<std::uint32_t, std::uint32_t> controlLength{{4, 4}, {5, 4}, {7, 4}, {8, 4}, {23, 33}, {24, 4}};
  // Blocks last written to controls other than 4, 5 and 8.
  std::map<std::uint32_t, std::vector<std::uint8_t>> lastBlock;
  // Status that a finished I2C transfer leaves in 0xB450 and a serial-engine transfer in 0xB407
  // (bit 1 done/ready, bit 0 error).
  std::uint8_t i2cStatusAfterTransfer = 0x02;
  std::uint8_t seStatusAfterTransfer = 0x02;

  // Last command block of the control-4, control-5 and control-8 windows, answered by the GET.
  std::array<std::uint8_t, 4> regWindow{};
  std::array<std::uint8_t, 4> memWindow{};
  std::array<std::uint8_t, 4> channelWindow{};
};

// A bridge as the firmware leaves it at power-up: serial engine ready, the chip id that the
// sensor probes accept (0x8A 0x33 in 0xB00A, 0xB00B), an OV5640 behind the I2C master that also
// answers the second probe kind's id (0x56 0x33 at sensor address 0) and holds its own chip id
// (0x56 0x40 at 0x300A), and a serial memory holding SerialMemoryByte at every address.
Bridge NewBridge();
// The registers, windows, channels and sensor as at power-up, as a camera plugged in again has
// them; the serial memory, the controls' lengths and control 7 keep what they hold.
void PowerUp(Bridge& bridge);

// The serial memory's power-up content, so that a dump can be checked against known bytes:
// each byte differs from its neighbours and the pattern does not repeat every 256 bytes.
std::uint8_t SerialMemoryByte(std::uint16_t address);

// What the request's NodeId names in the camera's topology.
enum class NodeKind { Unit, Other, Missing };

// Answers one KsProperty request as the platform table's contract says (platform.h), as the
// camera's driver does.
platform::Hresult BridgeProperty(Bridge& bridge, Answers answers, NodeKind node, const std::uint8_t* header,
                                 std::uint32_t headerLength, void* data, std::uint32_t dataLength,
                                 std::uint32_t* bytesReturned);

// Register-level access as the control-4 window does it, with the side effects of a write.
void BridgeWriteRegister(Bridge& bridge, std::uint16_t address, std::uint8_t value);

// The device's two property sets, as the library's transport names them (a backend includes
// nothing above platform/, so the model keeps its own).
extern const platform::Guid XU_SET_PRIMARY;
extern const platform::Guid XU_SET_ALTERNATE;

}  // namespace sim
