/*
 * Checks the operations on latch register 0x8107 against the simulated bridge: which bits they
 * report, what they write back and which accesses they make. A test loads the register through
 * Hold, calls the operation and compares the result, the output value and the access log. Tests
 * that check several calls empty the log in between, so that one call's accesses are not counted
 * for the next. Failures are injected by request kind and position, which relies on a register
 * read beginning with a SET of its own.
 */
#include "camera/latch_ops.h"

#include <vector>

#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

class LatchOps : public BridgeOps {
 protected:
  // Changes the simulated register directly, so it leaves no entry in the access log.
  void Hold(std::uint8_t latch) { Bridge().regs[0x8107] = latch; }
};

struct TakeCase {
  const char* name;
  int (*take)(std::uint8_t&);
  std::uint8_t held;
  std::vector<RegAccess> accesses;
  int latched;
};

// The snapshot latch is bit 0 and the GPIO latch bit 2; a take clears its own bit and keeps the
// other, so 0x05 becomes 0x04 or 0x01. 0xFB has all bits but bit 2.
const TakeCase kTakes[] = {
    {"snapshot set", hl::TakeSnapshotLatch, 0x05, {Rd(0x8107), Wr(0x8107, 0x04)}, 1},
    {"snapshot clear", hl::TakeSnapshotLatch, 0x04, {Rd(0x8107)}, 0},
    {"gpio set", hl::TakeGpioLatch, 0x05, {Rd(0x8107), Wr(0x8107, 0x01)}, 1},
    {"gpio clear", hl::TakeGpioLatch, 0xFB, {Rd(0x8107)}, 0},
};

TEST_F(LatchOps, TakeClearsOnlyASetLatch) {
  for (const TakeCase& c : kTakes) {
    SCOPED_TRACE(c.name);
    ClearLog();
    Hold(c.held);
    std::uint8_t latched = 0x77;
    EXPECT_EQ(c.take(latched), 1);
    EXPECT_EQ(latched, c.latched);
    EXPECT_EQ(RegAccesses(), c.accesses);
  }
}

TEST_F(LatchOps, TakeReportsTheWriteAndTheReadApart) {
  Hold(0x05);
  // The first SET belongs to the read of 0x8107, so the second is the write.
  FailRequest(sim::RequestKind::Set, 2);  // the clearing write
  std::uint8_t latched = 0;
  EXPECT_EQ(hl::TakeSnapshotLatch(latched), 0);
  EXPECT_EQ(latched, 1);

  ClearLog();
  FailRequest(sim::RequestKind::Get, 1);
  latched = 0x77;
  EXPECT_EQ(hl::TakeGpioLatch(latched), 0);
  // A failed read stores 0 over the old 0x77 and skips the clearing write.
  EXPECT_EQ(latched, 0);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x8107)}));
}

TEST_F(LatchOps, ClearLatchLow3WritesBackTheOtherBits) {
  Hold(0xFF);
  EXPECT_EQ(hl::ClearLatchLow3(), 1);
  // Register addresses travel low byte first, and 0xFF & 0xF8 = 0xF8 is written.
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 00 07 81 00", "Q4", "G4", "S4 20 07 81 F8"}));

  // After a failed read the write still goes out, with 0x00.
  ClearLog();
  Hold(0xFF);
  FailRequest(sim::RequestKind::Set, 1);
  EXPECT_EQ(hl::ClearLatchLow3(), 1);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x8107), Wr(0x8107, 0x00)}));
}

TEST_F(LatchOps, ReadsAndTests) {
  Hold(0xAE);
  std::uint8_t value = 0;
  EXPECT_EQ(hl::ReadLatchStatus(value), 1);
  EXPECT_EQ(value, 0xAE);
  EXPECT_EQ(hl::ReadLatchLow3(value), 1);
  EXPECT_EQ(value, 0x06);
  std::int32_t isSet = -1;
  EXPECT_EQ(hl::TestLatchBit1(isSet), 1);
  EXPECT_EQ(isSet, 1);
  // Returns the masked bit, 0x04, not 1 as TakeGpioLatch reports it.
  EXPECT_EQ(hl::TestGpioLatch(), 0x04);
  Hold(0xF9);
  EXPECT_EQ(hl::TestLatchBit1(isSet), 1);
  EXPECT_EQ(isSet, 0);
  EXPECT_EQ(hl::TestGpioLatch(), 0);
  EXPECT_EQ(hl::WriteLatchStatus(0x3C), 1);
  EXPECT_EQ(Bridge().regs[0x8107], 0x3C);
  EXPECT_EQ(RegWrites(), (std::vector<RegAccess>{Wr(0x8107, 0x3C)}));
}

TEST_F(LatchOps, ReadLatchLow3MasksWhateverTheOutcome) {
  Hold(0x00);
  FailRequest(sim::RequestKind::Set, 1);
  std::uint8_t value = 0xFD;
  EXPECT_EQ(hl::ReadLatchLow3(value), 0);
  // The caller's own byte is masked when the read fails: 0xFD & 0x07 = 0x05, though the register
  // holds 0.
  EXPECT_EQ(value, 0x05);
}

TEST_F(LatchOps, TestBit5Or86E9) {
  struct Case {
    std::uint8_t latch, reg86E9;
    int result;
    std::vector<RegAccess> accesses;
  };
  // Bit 5 settles the answer without a second read. Otherwise 0x86E9 decides: 0x01 gives 1, while
  // 0x03 and 0x00 give 0.
  const Case cases[] = {
      {0x20, 0x01, 1, {Rd(0x8107)}},
      {0x00, 0x01, 1, {Rd(0x8107), Rd(0x86E9)}},
      {0x00, 0x03, 0, {Rd(0x8107), Rd(0x86E9)}},
      {0xDF, 0x00, 0, {Rd(0x8107), Rd(0x86E9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "latch " << int(c.latch) << ", 86E9 " << int(c.reg86E9));
    ClearLog();
    Hold(c.latch);
    Bridge().regs[0x86E9] = c.reg86E9;
    EXPECT_EQ(hl::TestBit5Or86E9(), c.result);
    EXPECT_EQ(RegAccesses(), c.accesses);
  }
}

TEST_F(LatchOps, Detached) {
  hl::AttachState.attached = 0;
  std::uint8_t latched = 0x55;
  std::int32_t isSet = 5;
  EXPECT_EQ(hl::TakeSnapshotLatch(latched), 0);
  EXPECT_EQ(latched, 0);
  // Returns 1 even though the read failed; only isSet, forced to 0, changes.
  EXPECT_EQ(hl::TestLatchBit1(isSet), 1);
  EXPECT_EQ(isSet, 0);
  EXPECT_EQ(hl::TestGpioLatch(), 0);
  EXPECT_EQ(hl::TestBit5Or86E9(), 0);
  EXPECT_EQ(hl::ClearLatchLow3(), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace hltest
