// The autofocus exports against the simulated bridge and sensor: the sensor writes of each mode
// and of the trigger, in order, and the register accesses that carry them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harrowlensio.h"
#include "support/test_files.h"
#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

using Accesses = std::vector<RegAccess>;
using Bytes = std::vector<std::uint8_t>;

struct SensorWrite {
  std::uint16_t address;
  std::uint8_t value;
};

// The register accesses of one sensor register write, with the control register's write-back
// when it reads with bit 6 set.
Accesses AccessesOf(const std::vector<SensorWrite>& writes, bool writeBack) {
  Accesses out;
  for (const SensorWrite& w : writes) {
    out.push_back(Rd(0xB482));
    if (writeBack) out.push_back(Wr(0xB482, 0xC0));
    Accesses transfer = {Wr(0xB446, static_cast<std::uint8_t>(w.address)), Wr(0xB447, static_cast<std::uint8_t>(w.address >> 8)),
                         Wr(0xB438, 0x02), Wr(0xB440, w.value), Wr(0xB441, 0x00), Wr(0xB444, 0x01)};
    out.insert(out.end(), transfer.begin(), transfer.end());
  }
  return out;
}

class Autofocus : public BridgeOps {
 protected:
  // Every transfer the sensor received is a write of the value and 0x00 to one register.
  void ExpectSensorGot(const std::vector<SensorWrite>& writes) {
    const auto& got = Bridge().sensorTransfers;
    ASSERT_EQ(got.size(), writes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(got[i].write);
      EXPECT_EQ(got[i].address, writes[i].address);
      EXPECT_EQ(got[i].data, (Bytes{writes[i].value, 0x00}));
    }
  }
};

const std::vector<SensorWrite> kMode1 = {{0x3000, 0x20}, {0x3000, 0x00}, {0x3023, 0x01}, {0x3022, 0x03}};
const std::vector<SensorWrite> kMode2 = {{0x3000, 0x20}, {0x3000, 0x00}, {0x3023, 0x01}, {0x3022, 0x04}};
const std::vector<SensorWrite> kNone = {};

struct ModeCase {
  const char* name;
  unsigned mode;
  bool attached;
  std::uint8_t control;  // REG_I2C_CONTROL as the bridge holds it
  int result;
  const std::vector<SensorWrite>& writes;
  std::size_t requests;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModes[] = {
    {"Mode1", 1, true, 0x00, 1, kMode1, 36},
    {"Mode1WithControlWriteBack", 1, true, 0x40, 1, kMode1, 40},
    {"Mode2", 2, true, 0x00, 1, kMode2, 36},
    {"Mode2WithControlWriteBack", 2, true, 0x40, 1, kMode2, 40},
    {"Mode0", 0, true, 0x00, 1, kNone, 0},
    {"Mode3", 3, true, 0x00, 1, kNone, 0},
    {"Mode255", 255, true, 0x00, 1, kNone, 0},
    {"Mode0x101ActsAs1", 0x101, true, 0x00, 1, kMode1, 36},
    {"Mode0x102ActsAs2", 0x102, true, 0x00, 1, kMode2, 36},
    {"Mode0x100ActsAs0", 0x100, true, 0x00, 1, kNone, 0},
    {"Mode0x81IsNot1", 0x81, true, 0x00, 1, kNone, 0},
    {"Mode0x82IsNot2", 0x82, true, 0x00, 1, kNone, 0},
    {"DetachedMode1", 1, false, 0x00, 0, kNone, 0},
    {"DetachedMode2", 2, false, 0x00, 0, kNone, 0},
    {"DetachedMode0", 0, false, 0x00, 0, kNone, 0},
    {"DetachedMode0x101", 0x101, false, 0x00, 0, kNone, 0},
};

class AutofocusMode : public Autofocus, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AutofocusMode, WritesItsSequence) {
  const ModeCase& c = GetParam();
  Bridge().regs[0xB482] = c.control;
  if (!c.attached) state::Detached();
  testing::internal::CaptureStdout();
  EXPECT_EQ(::SetOV5640AFMode(c.mode), c.result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(RegAccesses(), AccessesOf(c.writes, c.control & 0x40));
  EXPECT_EQ(Requests().size(), c.requests);
  ExpectSensorGot(c.writes);
  if (!c.writes.empty()) {
    EXPECT_EQ(Bridge().sensor[0x3022], c.writes.back().value);
    EXPECT_EQ(Bridge().sensor[0x3000], 0x00);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AutofocusMode, ::testing::ValuesIn(kModes),
                         CaseName());

TEST_F(Autofocus, TriggerWrites0x03To0x3022) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(::SetOV5640AFTrg(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(RegAccesses(), AccessesOf({{0x3022, 0x03}}, false));
  EXPECT_EQ(Requests().size(), 9u);
  ExpectSensorGot({{0x3022, 0x03}});
  EXPECT_EQ(Bridge().sensor[0x3022], 0x03);
}

// Not attached, with the control still held or never obtained: 1, and nothing reaches a device.
TEST_F(Autofocus, TriggerWhileNotAttachedSendsNothing) {
  for (bool controlHeld : {true, false}) {
    SCOPED_TRACE(controlHeld ? "control held" : "no control");
    state::Detached();
    if (!controlHeld) state::WithoutControl();
    testing::internal::CaptureStdout();
    EXPECT_EQ(::SetOV5640AFTrg(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(sim::TheWorld().calls.empty());
    EXPECT_TRUE(Bridge().sensorTransfers.empty());
  }
}

// A failed write does not stop the later ones, and the result stays 1.
TEST_F(Autofocus, FailedWritesDoNotStopTheMode) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(7));
  EXPECT_EQ(::SetOV5640AFMode(2), 1);
  EXPECT_EQ(RegAccesses(), AccessesOf(kMode2, false));
  ExpectSensorGot({kMode2[1], kMode2[2], kMode2[3]});
}

}  // namespace
}  // namespace hltest
