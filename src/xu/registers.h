// Bridge register access through the four-byte register window of control 4, and the register
// map: the one place these addresses are named.
#pragma once

#include <cstdint>

namespace hl {

// RegAccessBlock: command, address low, address high, value.
constexpr std::uint8_t REG_CMD_READ = 0x00;
constexpr std::uint8_t REG_CMD_WRITE = 0x20;
constexpr std::uint8_t REG_CMD_31 = 0x31;
constexpr std::uint32_t REG_ACCESS_LENGTH = 4;

constexpr std::uint16_t REG_PROBE = 0x0000;
constexpr std::uint16_t REG_LATCH_STATUS = 0x8107;
// Bits of REG_LATCH_STATUS: the two latches, and two bits that internal operations only test.
constexpr std::uint8_t LATCH_SNAPSHOT = 0x01;
constexpr std::uint8_t LATCH_BIT1 = 0x02;
constexpr std::uint8_t LATCH_GPIO = 0x04;
constexpr std::uint8_t LATCH_BIT5 = 0x20;
// Bits 0 to 2, masked and cleared together.
constexpr std::uint8_t LATCH_LOW_BITS = LATCH_SNAPSHOT | LATCH_BIT1 | LATCH_GPIO;
constexpr std::uint16_t REG_PROBE_SETUP = 0x810F;
constexpr std::uint16_t REG_CHIP_ID = 0xB00A;        // and 0xB00B
constexpr std::uint16_t REG_GPIO9 = 0xB03D;          // 0x22 high, 0x20 low
constexpr std::uint16_t REG_ATTACH_CONTROL = 0xB04D; // bit 1 set on attach
constexpr std::uint16_t REG_SE_COUNT = 0xB400;
constexpr std::uint16_t REG_SE_ADDRESS = 0xB402;     // low; 0xB403 high
constexpr std::uint16_t REG_SE_BUFFER = 0xB405;      // low; 0xB406 high
constexpr std::uint16_t REG_SE_STATUS = 0xB407;      // bit 1 ready, bit 0 error
constexpr std::uint16_t REG_SE_START = 0xB409;
constexpr std::uint16_t REG_SE_READ_DATA = 0xB40A;
constexpr std::uint16_t REG_SE_WRITE_DATA = 0xB40B;
constexpr std::uint16_t REG_SE_ADDRESS_MODE = 0xB420;
constexpr std::uint16_t REG_SE_DEVICE = 0xB422;
constexpr std::uint16_t REG_I2C_COUNT = 0xB438;
constexpr std::uint16_t REG_I2C_WRITE_DATA = 0xB440; // to 0xB443
constexpr std::uint16_t REG_I2C_START = 0xB444;
constexpr std::uint8_t I2C_START_WRITE = 0x01;       // the values of REG_I2C_START
constexpr std::uint8_t I2C_START_READ = 0x02;
constexpr std::uint16_t REG_I2C_ADDRESS = 0xB446;    // low; 0xB447 high
constexpr std::uint16_t REG_I2C_READ_DATA = 0xB44C;  // to 0xB44F
constexpr std::uint16_t REG_I2C_STATUS = 0xB450;     // bit 1 done, bit 0 error
constexpr std::uint16_t REG_I2C_CONTROL = 0xB482;
// Bits of REG_I2C_CONTROL: I2C_CONTROL_MASTER gives the bus to the I2C master (set) or to the
// serial engine (cleared); a write makes that choice again only while I2C_CONTROL_BIT6 shows,
// whose meaning the bridge does not document.
constexpr std::uint8_t I2C_CONTROL_BIT6 = 0x40;
constexpr std::uint8_t I2C_CONTROL_MASTER = 0x80;

// Registers that only the unexported operations use, named by their address where the bridge
// gives them no name of their own.
constexpr std::uint16_t REG_86E9 = 0x86E9;      // compared with 0x01
constexpr std::uint16_t REG_87C0 = 0x87C0;      // the serial engine's two-byte read lands here and at 0x87C1
constexpr std::uint16_t REG_810E = 0x810E;      // long-block setup
constexpr std::uint16_t REG_811E = 0x811E;      // short-block setup
constexpr std::uint16_t REG_9000 = 0x9000;
constexpr std::uint16_t REG_B02A = 0xB02A;
constexpr std::uint16_t REG_B030 = 0xB030;
constexpr std::uint16_t REG_B031 = 0xB031;
constexpr std::uint16_t REG_B032 = 0xB032;
constexpr std::uint16_t REG_B033 = 0xB033;
constexpr std::uint16_t REG_B03C = 0xB03C;
constexpr std::uint16_t REG_B04F = 0xB04F;
constexpr std::uint16_t REG_B064 = 0xB064;
constexpr std::uint16_t REG_B066 = 0xB066;
constexpr std::uint16_t REG_B067 = 0xB067;      // forced to 0x01 around every serial-engine transfer
constexpr std::uint16_t REG_B086 = 0xB086;
constexpr std::uint16_t REG_B3AB = 0xB3AB;
constexpr std::uint16_t REG_B401 = 0xB401;      // serial engine, always 0x00
constexpr std::uint16_t REG_B408 = 0xB408;      // serial engine: 0x00 addressed transfer, 0x01 two-byte read
constexpr std::uint16_t REG_B91B = 0xB91B;

// The high and low values of the level registers (GPIO9 and its siblings).
constexpr std::uint8_t REG_LEVEL_HIGH = 0x22;
constexpr std::uint8_t REG_LEVEL_LOW = 0x20;

// The register accesses act on the camera that AttachState names, through XuSet and XuGet
// (transport.h): nothing is sent while it is detached.

// Reads one register into value (in and out: it keeps its entry value unless a four-byte reply
// came back). 1 when both the SET and the GET succeeded.
int RegRead(std::uint16_t address, std::uint8_t& value);
// The register's value read into a byte that starts at 0x00, so a failed read yields 0x00.
std::uint8_t RegReadValue(std::uint16_t address);
// Writes one register; 1 when the device accepted the write.
int RegWrite(std::uint16_t address, std::uint8_t value);

}  // namespace hl
