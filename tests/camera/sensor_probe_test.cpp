/*
 * Checks how the library recognises two kinds of sensor and how that gates later accesses. A probe
 * reads the chip id from 0xB00A and 0xB00B, then two id bytes from sensor address 0 over I2C, and
 * accepts when both ids fit its kind. A gated access probes while its flag in CameraState is clear
 * and skips this once the flag is set. The A and B register functions each need their own flag;
 * the two-byte I2C functions open on either. Flags last from call to call, so the order of calls
 * within a test matters.
 */
#include "camera/camera.h"

#include <algorithm>
#include <vector>

#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"

namespace hltest {
namespace {

class SensorProbe : public BridgeOps {
 protected:
  void Chip(std::uint8_t low, std::uint8_t high) {
    Bridge().regs[0xB00A] = low;
    Bridge().regs[0xB00B] = high;
  }
  // The sensor id bytes at sensor address 0, the first one low.
  void SensorId(std::uint8_t first, std::uint8_t second) {
    Bridge().sensor[0x0000] = first;
    Bridge().sensor[0x0001] = second;
  }
  // A probe reads 0xB00A exactly once, so counting those reads since the last ClearLog counts
  // probes.
  static long ProbesRun() {
    std::vector<RegAccess> a = RegAccesses();
    return std::count(a.begin(), a.end(), Rd(0xB00A));
  }
};

TEST_F(SensorProbe, ProbeReadsTheChipIdThenTheSensorId) {
  Chip(0x8A, 0x33);
  SensorId(0x56, 0x33);
  EXPECT_EQ(hl::ProbeSensorB(), 1);
  // From 0xB482 on this is the sequence of SensorI2cReadWait for address 0 and count 2: bit 7 is
  // set unconditionally and the status is read last.
  EXPECT_EQ(RegAccesses(),
            (std::vector<RegAccess>{Rd(0xB00A), Rd(0xB00B), Rd(0xB482), Wr(0xB482, 0x80), Wr(0xB446, 0x00),
                                    Wr(0xB447, 0x00), Wr(0xB438, 0x02), Wr(0xB444, 0x02), Rd(0xB44C), Rd(0xB44D),
                                    Rd(0xB450)}));
}

// The sensor id is read whatever the chip id said.
TEST_F(SensorProbe, AnotherChipStillReadsTheSensorId) {
  Chip(0x8B, 0x33);
  EXPECT_EQ(hl::ProbeSensorA(), 0);
  EXPECT_EQ(RegAccesses(),
            (std::vector<RegAccess>{Rd(0xB00A), Rd(0xB00B), Rd(0xB482), Wr(0xB482, 0x80), Wr(0xB446, 0x00),
                                    Wr(0xB447, 0x00), Wr(0xB438, 0x02), Wr(0xB444, 0x02), Rd(0xB44C), Rd(0xB44D),
                                    Rd(0xB450)}));
}

TEST_F(SensorProbe, EachKindAcceptsItsIds) {
  struct Case {
    std::uint8_t chipLow, chipHigh, first, second;
    int a, b;
  };
  // Kind A wants 0x01 then 0x18; kind B wants 0x56 then 0x33 or 0x32. The same bytes swapped fit
  // neither, and a wrong low or high chip byte rules out both.
  const Case cases[] = {
      {0x8A, 0x33, 0x56, 0x33, 0, 1}, {0x8A, 0x33, 0x56, 0x32, 0, 1}, {0x8A, 0x33, 0x01, 0x18, 1, 0},
      {0x8A, 0x33, 0x18, 0x01, 0, 0}, {0x8A, 0x33, 0x33, 0x56, 0, 0}, {0x8B, 0x33, 0x56, 0x33, 0, 0},
      {0x8A, 0x32, 0x01, 0x18, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.chipLow) << " " << int(c.chipHigh) << " / " << int(c.first)
                                    << " " << int(c.second));
    Chip(c.chipLow, c.chipHigh);
    SensorId(c.first, c.second);
    EXPECT_EQ(hl::ProbeSensorA(), c.a);
    EXPECT_EQ(hl::ProbeSensorB(), c.b);
  }
}

TEST_F(SensorProbe, TheSensorReadsResultDoesNotDecide) {
  Chip(0x8A, 0x33);
  SensorId(0x01, 0x18);
  // Done together with error makes the waiting read return 0, but the id bytes were fetched before
  // the status and still match.
  Bridge().i2cStatusAfterTransfer = 0x03;
  EXPECT_EQ(hl::ProbeSensorA(), 1);
}

TEST_F(SensorProbe, TwoByteOperationsProbeBothKindsOnce) {
  Chip(0x8A, 0x33);
  SensorId(0x01, 0x18);
  Bridge().sensor[0x3022] = 0x5A;
  std::uint8_t data[2] = {};
  EXPECT_EQ(hl::GatedI2cRead(0x3022, data), 1);
  EXPECT_EQ(data[0], 0x5A);
  // Both kinds are probed although finding one would open the gate, so both flags are up to date
  // afterwards.
  EXPECT_EQ(ProbesRun(), 2);
  EXPECT_EQ(hl::CameraState.sensorAFound, 1);
  EXPECT_EQ(hl::CameraState.sensorBFound, 0);

  ClearLog();
  // Only the low 16 bits are sent, low byte first: 0xFFFF0102 goes out as 0x02, 0x01. The control
  // register has bit 6 clear, so it is not written back.
  EXPECT_EQ(hl::GatedI2cWrite(0x3023, 0xFFFF0102), 1);
  EXPECT_EQ(ProbesRun(), 0);
  EXPECT_EQ(RegWrites(), (std::vector<RegAccess>{Wr(0xB446, 0x23), Wr(0xB447, 0x30), Wr(0xB438, 0x02),
                                                 Wr(0xB440, 0x02), Wr(0xB441, 0x01), Wr(0xB444, 0x01)}));
}

// The flags are independent: finding the first kind opens only the gates that look at it.
TEST_F(SensorProbe, GateFlagsAreIndependent) {
  Chip(0x8A, 0x33);
  SensorId(0x01, 0x18);
  std::uint8_t data[2] = {};
  EXPECT_EQ(hl::GatedI2cRead(0x3022, data), 1);

  ClearLog();
  std::uint8_t value = 0x99;
  EXPECT_EQ(hl::GatedRegReadB(0x1234, value), 0);  // probes the second kind, still not there
  EXPECT_EQ(value, 0x99);
  EXPECT_EQ(ProbesRun(), 1);
  // The log ends with the probe's status read, so 0x1234 itself was not read.
  EXPECT_EQ(RegAccesses().back(), Rd(0xB450));
  ClearLog();
  EXPECT_EQ(hl::GatedRegWriteB(0x1234, 0x01), 0);
  EXPECT_EQ(ProbesRun(), 1);
  EXPECT_EQ(RegAccesses().back(), Rd(0xB450));  // the probe's last access: no write of 0x1234

  ClearLog();
  Bridge().regs[0x1234] = 0x4D;
  EXPECT_EQ(hl::GatedRegReadA(0x1234, value), 1);
  EXPECT_EQ(value, 0x4D);
  EXPECT_EQ(hl::GatedRegWriteA(0x1235, 0x6E), 1);
  // With its flag already set, kind A goes straight to the register; no probe access appears.
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0x1234), Wr(0x1235, 0x6E)}));
}

TEST_F(SensorProbe, SecondKindOpensItsGatesAndTheTwoByteOnes) {
  Chip(0x8A, 0x33);
  SensorId(0x56, 0x32);
  std::uint8_t value = 0;
  EXPECT_EQ(hl::GatedRegWriteB(0x2000, 0x01), 1);
  // A register gate probes just its own kind, where the two-byte functions run two probes.
  EXPECT_EQ(ProbesRun(), 1);
  EXPECT_EQ(hl::CameraState.sensorBFound, 1);
  ClearLog();
  EXPECT_EQ(hl::GatedRegReadB(0x2000, value), 1);
  EXPECT_EQ(value, 0x01);
  std::uint8_t data[2] = {};
  EXPECT_EQ(hl::GatedI2cRead(0x3022, data), 1);
  EXPECT_EQ(ProbesRun(), 0);

  // The first kind's gate is still closed: it probes, fails, and makes no access.
  ClearLog();
  // The flag for kind B does not help here, although the same register was readable through
  // GatedRegReadB.
  EXPECT_EQ(hl::GatedRegReadA(0x2000, value), 0);
  EXPECT_EQ(ProbesRun(), 1);
  EXPECT_EQ(hl::CameraState.sensorAFound, 0);
}

TEST_F(SensorProbe, AClosedGateProbesAgainOnEveryCall) {
  Chip(0x00, 0x00);  // a chip that no probe accepts
  std::uint8_t data[2] = {0xEE, 0xEE};
  EXPECT_EQ(hl::GatedI2cRead(0x3022, data), 0);
  EXPECT_EQ(hl::GatedI2cWrite(0x3022, 1), 0);
  // Two calls with two probes each; a failed probe is not remembered.
  EXPECT_EQ(ProbesRun(), 4);
  EXPECT_EQ(data[0], 0xEE);
  // Once found, a kind stays found even when the chip no longer answers.
  Chip(0x8A, 0x33);
  SensorId(0x01, 0x18);
  EXPECT_EQ(hl::GatedRegWriteA(0x10, 1), 1);
  Chip(0, 0);
  ClearLog();
  // The flag set by the first write is enough, so the cleared chip id is not looked at again.
  EXPECT_EQ(hl::GatedRegWriteA(0x10, 1), 1);
  EXPECT_EQ(ProbesRun(), 0);
}

}  // namespace
}  // namespace hltest
