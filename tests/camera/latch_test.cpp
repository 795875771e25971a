// The latches against the simulated bridge: which latches the snapshot and GPIO exports clear,
// what is written back, what GPIO9 receives, and the internal latch register operations.
#include <climits>
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "harrowlensio.h"
#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

using Accesses = std::vector<RegAccess>;

class LatchGpio : public BridgeOps {
 protected:
  // Returns a reference, so tests both preload the latch and check what is left in it, without
  // going through the library.
  std::uint8_t& Latch() { return Bridge().regs[0x8107]; }
  std::uint8_t Gpio9() { return Bridge().regs[0xB03D]; }
};

struct LatchCase {
  std::uint8_t latch;
  int snapResult;
  // Empty when no write-back is expected, which is different from a write of 0x00.
  std::vector<std::uint8_t> snapWrites;  // values written back to 0x8107
  int gpioResult;
  std::vector<std::uint8_t> gpioWrites;
};

// GoogleTest finds this by the argument's type and uses it to print the parameter in failure
// messages, so it has to stay in the same namespace as LatchCase.
void PrintTo(const LatchCase& c, std::ostream* os) { *os << "latch " << int{c.latch}; }

// GetSnapLevel looks at bit 0, GetGPIOStatus at bits 0 and 2. For 0xA7 the first returns 1 and
// writes 0xA6; the second returns 0xA7 & 0x05 = 5 and writes 0xA2. Bit 1 alone, as in 0x02, is
// reported by neither.
const LatchCase kLatches[] = {
    {0x01, 1, {0x00}, 1, {0x00}},
    {0x05, 1, {0x04}, 5, {0x00}},
    {0x04, 0, {}, 4, {0x00}},
    {0xA7, 1, {0xA6}, 5, {0xA2}},
    {0x02, 0, {}, 0, {}},
};

// Adds the parameter to the shared fixture in a separate class, so the plain TEST_F tests on
// LatchGpio can stay unparameterised.
class Latches : public LatchGpio, public ::testing::WithParamInterface<LatchCase> {};

// One read of 0x8107, then at most one write-back: 3 requests, 4 with the write.
TEST_P(Latches, ReadAndClear) {
  const LatchCase& c = GetParam();
  struct Function {
    const char* name;
    int(HL_API* call)();
    int result;
    // Refers to a vector inside the test parameter, which outlives the loop.
    const std::vector<std::uint8_t>& writes;
  };
  for (const Function& f : {Function{"GetSnapLevel", ::GetSnapLevel, c.snapResult, c.snapWrites},
                            Function{"GetGPIOStatus", ::GetGPIOStatus, c.gpioResult, c.gpioWrites}}) {
    SCOPED_TRACE(f.name);
    sim::TheWorld().calls.clear();
    // Reloaded for each function, because the one before may have cleared bits.
    Latch() = c.latch;
    Accesses expected = {Rd(0x8107)};
    for (std::uint8_t v : f.writes) expected.push_back(Wr(0x8107, v));

    testing::internal::CaptureStdout();
    EXPECT_EQ(f.call(), f.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(RegAccesses(), expected);
    EXPECT_EQ(Requests().size(), 3 + f.writes.size());
    // Without a write-back the register must hold exactly what was loaded, bits outside the
    // latches included.
    EXPECT_EQ(Latch(), f.writes.empty() ? c.latch : f.writes.back());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Latches, ::testing::ValuesIn(kLatches),
                         [](const ::testing::TestParamInfo<LatchCase>& p) {
                           // The name has seven characters plus the terminator. GoogleTest needs
                           // unique names, so two rows must not use the same latch value.
                           char name[16];
                           std::snprintf(name, sizeof name, "Latch%02X", p.param.latch);
                           return std::string(name);
                         });

// The two functions share the snapshot latch: once GetGPIOStatus reported and cleared it,
// GetSnapLevel finds it clear.
TEST_F(LatchGpio, SnapshotLatchIsShared) {
  Latch() = 0x01;
  EXPECT_EQ(::GetGPIOStatus(), 1);
  EXPECT_EQ(::GetSnapLevel(), 0);
  // The second call ends after its read: with the latch clear there is nothing to write back.
  EXPECT_EQ(RegAccesses(), (Accesses{Rd(0x8107), Wr(0x8107, 0x00), Rd(0x8107)}));
}

// A clearing write that fails does not change the result; the latch stays set and is reported
// again.
TEST_F(LatchGpio, FailedClearingWriteLeavesTheLatchSet) {
  Latch() = 0x05;
  // SET number one starts the read of 0x8107 and number two is the clearing write. Just that one
  // fails, so GetGPIOStatus can clear the register afterwards.
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(2));
  EXPECT_EQ(::GetSnapLevel(), 1);
  EXPECT_EQ(Latch(), 0x05);
  EXPECT_EQ(::GetGPIOStatus(), 5);
  EXPECT_EQ(Latch(), 0x00);
}

// A read that fails on an attached device looks like a register with no latch set.
TEST_F(LatchGpio, FailedReadReportsNoLatch) {
  Latch() = 0x05;
  // Writes make no length query, so a clearing write would still get through; its absence below
  // shows that the functions do not attempt one.
  sim::Inject(sim::FailRequest(sim::RequestKind::LengthQuery).FromThenOn());
  EXPECT_EQ(::GetSnapLevel(), 0);
  EXPECT_EQ(::GetGPIOStatus(), 0);
  EXPECT_EQ(RegAccesses(), (Accesses{Rd(0x8107), Rd(0x8107)}));
  EXPECT_EQ(Latch(), 0x05);
}

TEST_F(LatchGpio, Gpio9LevelIsWrittenWhole) {
  struct Row {
    int level;
    std::uint8_t value;
  };
  // Any nonzero level selects 0x22, and 0 selects 0x20. The values 256 and 0x10000 have a zero low
  // byte, so they would give 0x20 if the level were narrowed to a byte before the test.
  for (Row row : {Row{1, 0x22}, Row{-1, 0x22}, Row{256, 0x22}, Row{0x10000, 0x22}, Row{2, 0x22}, Row{INT_MIN, 0x22}, Row{0, 0x20}}) {
    SCOPED_TRACE(row.level);
    sim::TheWorld().calls.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(::SetGPIO9Level(row.level), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One request means the register is not read first. The check is fatal because the next line
    // indexes that request.
    ASSERT_EQ(Requests().size(), 1u);
    // The bytes are 0x20 for a write, the address 0xB03D low byte first, then the value.
    EXPECT_EQ(Requests()[0].data, (std::vector<std::uint8_t>{0x20, 0x3D, 0xB0, row.value}));
    EXPECT_EQ(Gpio9(), row.value);
  }
}

TEST_F(LatchGpio, Gpio9WriteRefusedReturnsZero) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  EXPECT_EQ(::SetGPIO9Level(1), 0);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(LatchGpio, DetachedNothingReachesTheDevice) {
  // Loaded before detaching, so the last check can show that the latch was neither reported nor
  // cleared.
  Latch() = 0x05;
  state::Detached();
  testing::internal::CaptureStdout();
  EXPECT_EQ(::GetSnapLevel(), 0);
  EXPECT_EQ(::GetGPIOStatus(), 0);
  EXPECT_EQ(::SetGPIO9Level(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Latch(), 0x05);
}

class LatchOps : public BridgeOps {
 protected:
  // Sets up the latch register behind the library's back, so the expected accesses begin with the
  // operation's own read.
  void Hold(std::uint8_t latch) { Bridge().regs[0x8107] = latch; }
};

struct TakeCase {
  const char* name;
  // The return value tells whether the accesses worked; the latch itself comes back through the
  // reference.
  int (*take)(std::uint8_t&);
  std::uint8_t held;
  std::vector<RegAccess> accesses;
  int latched;
};

// The clear rows hold other bits: 0x04 must not count as a snapshot, nor 0xFB as GPIO. Neither may
// cause a write.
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
    // Neither 0 nor 1, so the check fails if the function leaves the output untouched.
    std::uint8_t latched = 0x77;
    EXPECT_EQ(c.take(latched), 1);
    EXPECT_EQ(latched, c.latched);
    EXPECT_EQ(RegAccesses(), c.accesses);
  }
}

TEST_F(LatchOps, TakeReportsTheWriteAndTheReadApart) {
  Hold(0x05);
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(2));  // the clearing write
  std::uint8_t latched = 0;
  // The result is 0 because clearing failed, yet latched is 1: the event was seen, and its bit is
  // still set in the register.
  EXPECT_EQ(hl::TakeSnapshotLatch(latched), 0);
  EXPECT_EQ(latched, 1);

  ClearLog();
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  latched = 0x77;
  EXPECT_EQ(hl::TakeGpioLatch(latched), 0);
  EXPECT_EQ(latched, 0);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x8107)}));
}

TEST_F(LatchOps, ClearLatchLow3WritesBackTheOtherBits) {
  Hold(0xFF);
  EXPECT_EQ(hl::ClearLatchLow3(), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 00 07 81 00", "Q4", "G4", "S4 20 07 81 F8"}));

  // After a failed read the write still goes out, with 0x00.
  ClearLog();
  Hold(0xFF);
  // The failing SET is the one that opens the read. The value then counts as 0, so the write sends
  // 0x00 and the upper five bits go as well; the result is that of the write alone.
  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  EXPECT_EQ(hl::ClearLatchLow3(), 1);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x8107), Wr(0x8107, 0x00)}));
}

TEST_F(LatchOps, ReadsAndTests) {
  Hold(0xAE);
  std::uint8_t value = 0;
  EXPECT_EQ(hl::ReadLatchStatus(value), 1);
  EXPECT_EQ(value, 0xAE);
  EXPECT_EQ(hl::ReadLatchLow3(value), 1);
  // 0xAE ends in binary 110, so the low three bits give 6, with bits 1 and 2 set. The 0xF9 used
  // later ends in 001, with both clear.
  EXPECT_EQ(value, 0x06);
  std::int32_t isSet = -1;
  EXPECT_EQ(hl::TestLatchBit1(isSet), 1);
  EXPECT_EQ(isSet, 1);
  EXPECT_EQ(hl::TestGpioLatch(), 0x04);
  Hold(0xF9);
  EXPECT_EQ(hl::TestLatchBit1(isSet), 1);
  EXPECT_EQ(isSet, 0);
  EXPECT_EQ(hl::TestGpioLatch(), 0);
  EXPECT_EQ(hl::WriteLatchStatus(0x3C), 1);
  EXPECT_EQ(Bridge().regs[0x8107], 0x3C);
  // The single write in the log also shows that the reads and tests before it changed nothing.
  EXPECT_EQ(RegWrites(), (std::vector<RegAccess>{Wr(0x8107, 0x3C)}));
}

TEST_F(LatchOps, ReadLatchLow3MasksWhateverTheOutcome) {
  Hold(0x00);
  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  std::uint8_t value = 0xFD;
  EXPECT_EQ(hl::ReadLatchLow3(value), 0);
  // Masking is applied to the caller's byte even after the failed read: 0xFD becomes 0x05.
  EXPECT_EQ(value, 0x05);
}

TEST_F(LatchOps, TestBit5Or86E9) {
  struct Case {
    std::uint8_t latch, reg86E9;
    int result;
    std::vector<RegAccess> accesses;
  };
  // The first row stops after one read because bit 5 is set. 0xDF has every bit except bit 5, so
  // the other bits do not stand in for it.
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
  state::Detached();
  std::uint8_t latched = 0x55;
  std::int32_t isSet = 5;
  EXPECT_EQ(hl::TakeSnapshotLatch(latched), 0);
  EXPECT_EQ(latched, 0);
  // TestLatchBit1 reports success while detached and just sets isSet to 0, whereas the take and
  // clear operations return 0.
  EXPECT_EQ(hl::TestLatchBit1(isSet), 1);
  EXPECT_EQ(isSet, 0);
  EXPECT_EQ(hl::TestGpioLatch(), 0);
  EXPECT_EQ(hl::TestBit5Or86E9(), 0);
  EXPECT_EQ(hl::ClearLatchLow3(), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace hltest
