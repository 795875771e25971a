// What the camera room offers: snapshot and GPIO, the sensor I2C master, autofocus, and the
// internal register, bus and block operations, each section named after the file that holds it.
//
// Every operation here acts on the attached camera, which no argument names: the process-wide
// AttachState (xu/attach_state.h) says which control and node the requests go to, and the
// operations reach it only through the transport (xu/transport.h). Besides it they read and
// write CameraState below; BlockWrite also reads the DevRecord at AttachState.currentIndex, and
// SensorI2cWrite, SensorI2cRead and XuRawSet test AttachState.pIKsControl instead of attached.
// Each operation of more than one request holds the camera for its whole run (xu/camera_hold.h),
// so that no other program's request falls between its own.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

// The camera room's process-wide state: what the internal bus and sensor operations remember
// between calls. All of it is 0 at load.
struct CameraStateRecord {
  std::int32_t b086SetupDone = 0;  // LevelB086WithMem90 made its one-time setup; never cleared
  std::int32_t sensorAFound = 0;   // a probe found the first sensor kind; never cleared
  std::int32_t sensorBFound = 0;   // a probe found the second sensor kind; never cleared
  std::uint8_t seSavedB067 = 0;    // 0xB067 as the last serial-engine preparation found it
};

// One per process (per library: the build hides every symbol but the exports); its fields are
// read and written by sensor_probe.cpp, serial_engine.cpp and serial_memory.cpp, one each.
inline constinit CameraStateRecord CameraState;

// Back to the load-time values (called by test builds only).
inline void ResetCameraStateForTesting() { CameraState = CameraStateRecord{}; }

// register_ops.cpp: Single-register operations on the bridge that no export reaches: bit switches,
// checked and plain level writes, three-way mode writes and fixed writes.

// Reads reg and writes it back with the bits of mask set (on) or cleared, the rest as read.
// 0 when the read fails (nothing is written) or the write fails.
int RegUpdateBits(std::uint16_t reg, std::uint8_t mask, bool on);

int SwitchB482Bit5(int on);
int SwitchB066Bit0(int on);
int SwitchB064Bit0(int on);
int SwitchB067Bit0(int on);

int CheckedLevelB03C(int on);
int CheckedLevelB031(int on);
int CheckedLevelB3AB(int on);

int LevelB086(std::uint8_t on);
int LevelB030(std::uint8_t on);
int LevelB03C(std::uint8_t on);
int LevelB030Wide(std::int32_t on);

int ModeB031(std::uint8_t selector);
int ModeB032(std::uint8_t selector);
int ModeB033(std::uint8_t selector);
int ModeB02A(std::uint8_t selector);

int FixB04FTo04();
int FixB04FTo07();
int Fix9000On();
int Fix9000Off();

int ReadB91B(std::uint8_t& value);

// control_commands.cpp: Requests on extension-unit controls other than the register window's read
// and write: the 0x31 command on control 4, the read of control 7, and the SET-then-GET of a four-
// byte command block that the channel and serial-memory reads share.
// SET of control 4 with 0x31, p1's low byte, p2's low byte, p2's high byte; the SET's result.
int RegCommand31(std::uint16_t p1, std::uint16_t p2);
// GET of control 7 with no SET before it. On success the reply is copied into bytes; on
// failure bytes are left as they were. The GET's result.
int ReadControl7(std::uint8_t (&bytes)[4]);
// SET of block on selector, then GET into a copy of it: value := byte 3 of that copy (the
// reply's byte 3 after a four-byte reply, else the 0x00 the block carried). 0 with value
// untouched when the SET fails; otherwise the GET's result.
int ControlBlockRead(std::uint32_t selector, const std::uint8_t (&block)[4], std::uint8_t& value);

// channel.cpp: Channel commands through extension-unit control 8, and the short sequences built on
// them.
// A channel (p1, p2) has three one-byte registers: command n reads register n, 0x80 + n
// writes it.
// value := channel register n of (p1, p2): 0 with value untouched when the SET fails,
// otherwise the GET's result (value 0x00 after a failed GET or a short reply).
int ChannelRegRead(std::uint8_t n, std::uint8_t p1, std::uint8_t p2, std::uint8_t& value);
// SET of the block command, p1, p2, value; the SET's result.
int ChannelRegWrite(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t value);

// 1 when every step succeeded; a Get leaves level as it was when a step fails.
int GetChannel25(std::int32_t& level);
int GetChannel32(std::int32_t& level);
int GetChannel33(std::int32_t& level);
int GetChannel14(std::int32_t& level);
int SetChannel25(std::int32_t on);
int SetChannel32(std::int32_t on);

// i2c.cpp: The bounded wait for a bridge bus engine: reads its status register until the done bit
// shows.

// Status bits of the serial engine (REG_SE_STATUS) and the I2C master (REG_I2C_STATUS).
constexpr std::uint8_t BUS_STATUS_DONE = 0x02;
constexpr std::uint8_t BUS_STATUS_ERROR = 0x01;

// How many status reads a wait makes before it gives up. A register read is three USB control
// transfers of about 1 ms each, so the wait lasts about 0.3 s: far beyond a serial-memory write
// cycle or a four-byte I2C transfer, short enough that a host does not seem hung.
constexpr int kBusStatusReads = 100;

// Reads reg until BUS_STATUS_DONE is set: 1 with status holding the value that showed it. 0 after
// kBusStatusReads reads without it, or at once when a read fails: a device that stops answering
// makes each failed request last up to the driver's timeout, so failed reads are not retried.
int WaitForBusDone(std::uint16_t reg, std::uint8_t& status);

// i2c.cpp: Read transfers of the bridge's I2C master from the image sensor: the twins of the write.
// The read-data window holds four bytes (0xB44C to 0xB44F), so a read carries at most 4.

// Loads the address bytes and the count, starts the read and takes the data window at once,
// without waiting (data[i] is 0x00 where a read fails). 0 with nothing sent while no control
// interface reference is current, otherwise 1.
int SensorI2cRead(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                  std::uint8_t* data);
// count address bytes (those of address, low byte first) and count data bytes, then waits for
// the master's done bit: 1 when the transfer ended without error, 0 on an error, a wait that
// gave up, or a count outside 0 to 4 (nothing sent then).
int SensorI2cReadWait(std::uint32_t address, std::uint8_t* data, std::int32_t count);

// i2c.cpp: A write transfer of the bridge's I2C master to the image sensor.

// Loads the master's address, count and data registers and starts the write; returns 1 once the
// start is written, without waiting for the transfer. 0 (nothing sent) while no control
// interface was ever obtained. dataCount is at most 4, the size of the data window.
int SensorI2cWrite(std::uint32_t addressCount, const std::uint8_t* addressBytes, std::uint32_t dataCount,
                   const std::uint8_t* dataBytes);
// One sensor register: address low byte first, then the value's two bytes, low byte first.
int SensorRegWrite(std::uint16_t address, std::uint16_t value);

// sensor_probe.cpp: Identity probes of the bridge and its image sensor, and the operations
// admitted only once a probe has found a sensor kind (sensorAFound, sensorBFound: never cleared
// once set).

// 1 when the bridge's chip id reads 0x8A 0x33 and the sensor id at sensor address 0 is one of the
// kind's: 0x1801 for the first kind, 0x3356 or 0x3256 for the second. The sensor id is read
// whatever the chip id said.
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

// autofocus.cpp: OV5640 autofocus: the two modes and the single trigger.
int SetOV5640AFMode(std::uint8_t mode);
int SetOV5640AFTrg();

// latch.cpp: The snapshot and GPIO latches and the GPIO9 output.
int GetSnapLevel();
int GetGPIOStatus();
int SetGPIO9Level(std::int32_t level);

// latch.cpp: Internal operations on the latch register 0x8107 (snapshot latch bit 0, GPIO latch
// bit 2), which report the register access and the latch state separately.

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

// serial_engine.cpp: The bridge's second serial engine (registers 0xB400 to 0xB422): one- and two-
// byte transfers between the bridge and a device on its serial bus, addressed by a device byte and
// an address.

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

// serial_memory.cpp: Byte access to the serial memory behind extension-unit control 5, and the
// 0xB086 operations that set bit 3 of its byte 0x0090 first.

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

// block_write.cpp: XuRawSet: a SET of any extension-unit control with the caller's bytes, as they
// stand.

// The status of the request (after the learning rule's repeat, if any): 0 for success.
// HR_POINTER with nothing sent and nothing learned when no control interface reference is
// current. The attached flag is not looked at.
platform::Hresult XuRawSet(std::int32_t selector, std::int32_t length, std::uint8_t* bytes);

// block_write.cpp: BlockWrite: up to 32 bytes from a 16-bit address, by the path that the attached
// device's extension-unit class (xuKind) takes.

constexpr std::uint8_t BLOCK_WRITE_MAX = 32;

// 0 with nothing sent for a count above 32, no DevRecord at currentIndex or an unknown kind.
// Byte-wise serial-memory path: 1, or 0 at the first failing byte. Short-block path: a failing
// control-23 request's status as it stands (non-zero, so compare the result with 1), else 1 when
// the control-24 request succeeded, 0 when not. Long-block path: 1 or 0 from its one request.
// The short and long paths make their register setup once per attach (sensorPathReady);
// setupFlag adds 0x810E := 0x04 to the long path's.
std::int32_t BlockWrite(std::uint16_t address, const std::uint8_t* data, std::uint8_t count, std::int32_t setupFlag);

}  // namespace hl
