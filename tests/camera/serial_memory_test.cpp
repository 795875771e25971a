/*
 * Checks the serial memory access that goes through selector 5 in one packet, rather than through
 * bridge registers, and the helpers built on it. A packet holds the device byte, the address low
 * byte first, and the value; a read sends it with a zero value and then gets the reply. The later
 * tests cover a read-modify-write of memory 0x0090 followed by 0xB086, and a level call that runs
 * this setup until it has succeeded once.
 */
#include "camera/camera.h"

#include <string>
#include <vector>

#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

class SerialMemory : public BridgeOps {};

TEST_F(SerialMemory, DeviceByteCarriesTheDirection) {
  Bridge().serialMemory[0x1234] = 0x5E;
  std::uint8_t value = 0;
  // Bit 0 of the device byte is set by the operation, whatever the caller passes: a read given
  // 0xA1 sends A0, and a write given 0xA0 sends A1.
  EXPECT_EQ(hl::SerialMemRead(0xA1, 0x1234, value), 1);
  EXPECT_EQ(value, 0x5E);
  EXPECT_EQ(hl::SerialMemWrite(0xA0, 0x0102, 0x77), 1);
  EXPECT_EQ(Bridge().serialMemory[0x0102], 0x77);
  EXPECT_EQ(hl::MemWriteA0(0xFFFF, 0x01), 1);
  EXPECT_EQ(hl::MemReadA0(0x0102, value), 1);
  EXPECT_EQ(value, 0x77);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S5 A0 34 12 00", "Q5", "G5", "S5 A1 02 01 77", "S5 A1 FF FF 01",
                                              "S5 A0 02 01 00", "Q5", "G5"}));
}

TEST_F(SerialMemory, ReadOutcomes) {
  Bridge().serialMemory[0x0010] = 0x5E;
  std::uint8_t value = 0x99;
  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  EXPECT_EQ(hl::MemReadA0(0x0010, value), 0);
  EXPECT_EQ(value, 0x99);
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  EXPECT_EQ(hl::MemReadA0(0x0010, value), 0);
  // A failed Set leaves the output alone, but a failed Get has already cleared it, so the old
  // value is lost although the call answers 0.
  EXPECT_EQ(value, 0x00);
}

TEST_F(SerialMemory, Mem90Bit3ThenB086) {
  struct Case {
    const char* name;
    int (*op)();
    std::uint8_t b086;
  };
  const Case cases[] = {{"To31", hl::Mem90Bit3ThenB086To31, 0x31}, {"To20", hl::Mem90Bit3ThenB086To20, 0x20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    Bridge().serialMemory[0x0090] = 0x81;
    EXPECT_EQ(c.op(), 1);
    // Only bit 3 is added: 0x81 | 0x08 = 0x89.
    EXPECT_EQ(Bridge().serialMemory[0x0090], 0x89);
    std::string b086 = c.b086 == 0x31 ? "S4 20 86 B0 31" : "S4 20 86 B0 20";
    EXPECT_EQ(Wire(), (std::vector<std::string>{"S5 A0 90 00 00", "Q5", "G5", "S5 A1 90 00 89", b086}));
  }
}

TEST_F(SerialMemory, Mem90WritesNothingWhenItCannotRead) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  EXPECT_EQ(hl::Mem90Bit3ThenB086To31(), 0);
  // The one Set is the read's own request. Without the old byte its other bits could not be kept,
  // so neither the memory nor 0xB086 is written.
  EXPECT_EQ(Sets(), (std::vector<std::string>{"S5 A0 90 00 00"}));
}

// The Sets count as read request, memory write, register write. Only the third decides the result.
TEST_F(SerialMemory, Mem90IgnoresTheMemoryWriteAndReturnsTheRegisterWrite) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(2));  // the memory write
  EXPECT_EQ(hl::Mem90Bit3ThenB086To20(), 1);
  EXPECT_EQ(Sets().size(), 3u);

  ClearLog();
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(3));  // the 0xB086 write
  EXPECT_EQ(hl::Mem90Bit3ThenB086To20(), 0);
}

TEST_F(SerialMemory, LevelB086WithMem90SetsUpOnce) {
  Bridge().serialMemory[0x0090] = 0x00;
  // The setup fails: no level write, and the next call tries the setup again.
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  EXPECT_EQ(hl::LevelB086WithMem90(1), 0);
  EXPECT_EQ(Sets(), (std::vector<std::string>{"S5 A0 90 00 00"}));

  ClearLog();
  EXPECT_EQ(hl::LevelB086WithMem90(1), 1);
  // The setup's three Sets come first, then the level write, where level 1 adds bit 1: 0x20
  // becomes 0x22.
  EXPECT_EQ(Sets(), (std::vector<std::string>{"S5 A0 90 00 00", "S5 A1 90 00 08", "S4 20 86 B0 20", "S4 20 86 B0 22"}));

  ClearLog();
  // Converted to eight bits, 0x100 is 0, so this call asks for the low level, and with the setup
  // done it sends a single write.
  std::int32_t wide = 0x100;
  EXPECT_EQ(hl::LevelB086WithMem90(static_cast<std::uint8_t>(wide)), 1);
  EXPECT_EQ(Sets(), (std::vector<std::string>{"S4 20 86 B0 20"}));
}

TEST_F(SerialMemory, SetupWhoseRegisterWriteFailsIsNotDone) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(3));  // 0xB086 := 0x20
  EXPECT_EQ(hl::LevelB086WithMem90(0), 0);
  ClearLog();
  EXPECT_EQ(hl::LevelB086WithMem90(0), 1);
  // Four Sets mean that the whole setup ran again before the level write.
  EXPECT_EQ(Sets().size(), 4u);
}

TEST_F(SerialMemory, Detached) {
  state::Detached();
  std::uint8_t value = 0x42;
  EXPECT_EQ(hl::MemReadA0(0x10, value), 0);
  EXPECT_EQ(value, 0x42);
  EXPECT_EQ(hl::MemWriteA0(0x10, 1), 0);
  EXPECT_EQ(hl::LevelB086WithMem90(1), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace hltest
