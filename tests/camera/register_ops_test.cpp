/*
 * Checks the single-register calls of the camera API against a simulated bridge: the accesses each
 * sends, their order and its result. One table drives the successful calls by seeding a register,
 * running the call and comparing the log; a second lists calls that read before they write and is
 * reused with injected failures. The log is shared through the fixture, so the loops clear it
 * before each call. The last tests cover a read into a caller's byte and a detached device.
 */
#include "camera/camera.h"

#include <vector>

#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

class RegisterOps : public BridgeOps {};

struct Case {
  const char* name;
  // The argument is fixed inside the lambda, so one signature fits captureless lambdas and plain
  // functions such as hl::Fix9000On.
  int (*op)();
  std::uint16_t reg;
  std::uint8_t held;  // what the register holds before the call
  // Must end with a write, because the test takes the last entry's value as the register's final
  // content.
  std::vector<RegAccess> accesses;
};

// Every family on a device that answers: the accesses, in order, and result 1.
const Case kCases[] = {
    {"SwitchB482Bit5 on", [] { return hl::SwitchB482Bit5(1); }, 0xB482, 0x41, {Rd(0xB482), Wr(0xB482, 0x61)}},
    {"SwitchB482Bit5 off", [] { return hl::SwitchB482Bit5(0); }, 0xB482, 0xFF, {Rd(0xB482), Wr(0xB482, 0xDF)}},
    {"SwitchB066Bit0 on", [] { return hl::SwitchB066Bit0(-7); }, 0xB066, 0x80, {Rd(0xB066), Wr(0xB066, 0x81)}},
    {"SwitchB064Bit0 off", [] { return hl::SwitchB064Bit0(0); }, 0xB064, 0xFF, {Rd(0xB064), Wr(0xB064, 0xFE)}},
    {"SwitchB067Bit0 on", [] { return hl::SwitchB067Bit0(1); }, 0xB067, 0x01, {Rd(0xB067), Wr(0xB067, 0x01)}},
    {"CheckedLevelB03C on", [] { return hl::CheckedLevelB03C(1); }, 0xB03C, 0x00, {Rd(0xB03C), Wr(0xB03C, 0x22)}},
    {"CheckedLevelB031 off", [] { return hl::CheckedLevelB031(0); }, 0xB031, 0x22, {Rd(0xB031), Wr(0xB031, 0x20)}},
    {"CheckedLevelB3AB on", [] { return hl::CheckedLevelB3AB(2); }, 0xB3AB, 0x5A, {Rd(0xB3AB), Wr(0xB3AB, 0x18)}},
    {"CheckedLevelB3AB off", [] { return hl::CheckedLevelB3AB(0); }, 0xB3AB, 0x18, {Rd(0xB3AB), Wr(0xB3AB, 0x00)}},
    {"LevelB086 on", [] { return hl::LevelB086(1); }, 0xB086, 0, {Wr(0xB086, 0x22)}},
    {"LevelB03C off", [] { return hl::LevelB03C(0); }, 0xB03C, 0, {Wr(0xB03C, 0x20)}},
    // Only the low byte of the argument reaches the byte forms; the wide form sees all of it.
    {"LevelB030 with 0x100", [] { std::int32_t arg = 0x100; return hl::LevelB030(arg); }, 0xB030, 0, {Wr(0xB030, 0x20)}},
    {"LevelB030 with 0x101", [] { std::int32_t arg = 0x101; return hl::LevelB030(arg); }, 0xB030, 0, {Wr(0xB030, 0x22)}},
    {"LevelB030Wide with 0x100", [] { return hl::LevelB030Wide(0x100); }, 0xB030, 0, {Wr(0xB030, 0x22)}},
    {"LevelB030Wide with 0", [] { return hl::LevelB030Wide(0); }, 0xB030, 0, {Wr(0xB030, 0x20)}},
    {"ModeB031 with 0", [] { return hl::ModeB031(0); }, 0xB031, 0, {Wr(0xB031, 0x3D)}},
    {"ModeB031 with 3", [] { return hl::ModeB031(3); }, 0xB031, 0, {Wr(0xB031, 0x3D)}},
    {"ModeB031 with 1", [] { return hl::ModeB031(1); }, 0xB031, 0, {Wr(0xB031, 0x22)}},
    {"ModeB032 with 1", [] { return hl::ModeB032(1); }, 0xB032, 0, {Wr(0xB032, 0x22)}},
    {"ModeB032 with 2", [] { return hl::ModeB032(2); }, 0xB032, 0, {Wr(0xB032, 0x20)}},
    {"ModeB032 with 0", [] { return hl::ModeB032(0); }, 0xB032, 0, {Wr(0xB032, 0x00)}},
    {"ModeB033 with 9", [] { return hl::ModeB033(9); }, 0xB033, 0, {Wr(0xB033, 0x31)}},
    {"ModeB02A with 2", [] { return hl::ModeB02A(2); }, 0xB02A, 0, {Wr(0xB02A, 0x20)}},
    {"ModeB02A with 255", [] { return hl::ModeB02A(255); }, 0xB02A, 0, {Wr(0xB02A, 0x31)}},
    {"FixB04FTo04", hl::FixB04FTo04, 0xB04F, 0, {Wr(0xB04F, 0x04)}},
    {"FixB04FTo07", hl::FixB04FTo07, 0xB04F, 0, {Wr(0xB04F, 0x07)}},
    {"Fix9000On", hl::Fix9000On, 0x9000, 0, {Wr(0x9000, 0x01)}},
    {"Fix9000Off", hl::Fix9000Off, 0x9000, 0xFF, {Wr(0x9000, 0x00)}},
};

TEST_F(RegisterOps, EachFamilySendsItsAccesses) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // Seeded per case, since an earlier case may have written the same register. The Switch calls
    // keep the other bits: 0x41 with bit 5 set becomes 0x61, and 0xFF with it cleared becomes
    // 0xDF. CheckedLevelB3AB replaces the whole value, 0x5A becoming 0x18.
    Bridge().regs[c.reg] = c.held;
    EXPECT_EQ(c.op(), 1);
    EXPECT_EQ(RegAccesses(), c.accesses);
    EXPECT_EQ(Bridge().regs[c.reg], c.accesses.back().value);
  }
}

TEST_F(RegisterOps, ReadsCarryZeroAndWritesOneRequest) {
  Bridge().regs[0xB482] = 0x41;
  EXPECT_EQ(hl::SwitchB482Bit5(1), 1);
  // A read takes three requests: a SET naming the register, a length query and a GET. A write is
  // one SET. The bytes are a flag (00 read, 20 write), the address low byte first, so 0xB482 is 82
  // B4, and the value.
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 00 82 B4 00", "Q4", "G4", "S4 20 82 B4 61"}));
}

// The read-first families: a failed read (its SET, or its GET) writes nothing and gives 0; a
// failed write gives 0.
struct FailCase {
  const char* name;
  int (*op)();
  std::uint16_t reg;
};
const FailCase kReadFirst[] = {
    {"SwitchB482Bit5", [] { return hl::SwitchB482Bit5(1); }, 0xB482},
    {"SwitchB066Bit0", [] { return hl::SwitchB066Bit0(0); }, 0xB066},
    {"SwitchB064Bit0", [] { return hl::SwitchB064Bit0(1); }, 0xB064},
    {"SwitchB067Bit0", [] { return hl::SwitchB067Bit0(1); }, 0xB067},
    {"CheckedLevelB03C", [] { return hl::CheckedLevelB03C(1); }, 0xB03C},
    {"CheckedLevelB031", [] { return hl::CheckedLevelB031(1); }, 0xB031},
    {"CheckedLevelB3AB", [] { return hl::CheckedLevelB3AB(1); }, 0xB3AB},
};

TEST_F(RegisterOps, FailedReadWritesNothing) {
  // A read can break at each of its three requests, so each kind fails in turn.
  for (sim::RequestKind failing : {sim::RequestKind::Set, sim::RequestKind::LengthQuery, sim::RequestKind::Get}) {
    for (const FailCase& c : kReadFirst) {
      SCOPED_TRACE(c.name);
      ClearLog();
      sim::Inject(sim::FailRequest(failing));
      EXPECT_EQ(c.op(), 0);
      // The read is logged even when it failed; a write after it would show as a second entry.
      EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(c.reg)}));
    }
  }
}

TEST_F(RegisterOps, FailedWriteGivesZero) {
  for (const FailCase& c : kReadFirst) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // The first SET belongs to the read, the second is the write itself.
    sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(2));
    EXPECT_EQ(c.op(), 0);
    EXPECT_EQ(RegAccesses().size(), 2u);
  }
  // These calls do not read first, so their first SET is the write. The unary plus turns each
  // lambda into a function pointer; without it the list's elements would differ in type and the
  // loop would not compile.
  for (int (*op)() : {+[] { return hl::LevelB086(1); }, +[] { return hl::ModeB031(1); }, hl::Fix9000Off}) {
    ClearLog();
    sim::Inject(sim::FailRequest(sim::RequestKind::Set));
    EXPECT_EQ(op(), 0);
    EXPECT_EQ(RegAccesses().size(), 1u);
  }
}

TEST_F(RegisterOps, ReadB91BKeepsTheCallersByteWhenTheReadFails) {
  Bridge().regs[0xB91B] = 0x5A;
  std::uint8_t value = 0x00;
  EXPECT_EQ(hl::ReadB91B(value), 1);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 00 1B B9 00", "Q4", "G4"}));

  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  // Reset so that the 0x5A left by the first call cannot pass for a result of the second.
  value = 0x00;
  EXPECT_EQ(hl::ReadB91B(value), 0);
  EXPECT_EQ(value, 0x00);
}

// With no device attached, these calls give 0 without sending a request, the read-first ones
// included.
TEST_F(RegisterOps, NothingReachesADetachedDevice) {
  state::Detached();
  std::uint8_t value = 0x00;
  EXPECT_EQ(hl::SwitchB482Bit5(1), 0);
  EXPECT_EQ(hl::CheckedLevelB3AB(1), 0);
  EXPECT_EQ(hl::LevelB030Wide(1), 0);
  EXPECT_EQ(hl::ModeB02A(1), 0);
  EXPECT_EQ(hl::Fix9000On(), 0);
  EXPECT_EQ(hl::ReadB91B(value), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace hltest
