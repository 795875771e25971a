// The sensor I2C master against the simulated bridge: the register accesses of reads and writes,
// the control register's write-back, the bounded wait, and what the simulated sensor receives.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

// Seeds two neighbouring sensor bytes with different values, so a read that swaps them or returns
// the first one twice fails the comparison.
class I2cRead : public BridgeOps {
 protected:
  void SetUp() override {
    BridgeOps::SetUp();
    Bridge().sensor[0x3022] = 0x5A;
    Bridge().sensor[0x3023] = 0xA5;
  }
};

TEST_F(I2cRead, ReadsTheWindowRightAfterTheStart) {
  // Bit 6 is set here, so the control register is written back with bit 7 added: 0x40 | 0x80 =
  // 0xC0.
  Bridge().regs[0xB482] = 0x40;
  // The address goes out in array order, so the low byte has to come first: 0x22, 0x30 selects
  // 0x3022.
  const std::uint8_t address[2] = {0x22, 0x30};
  std::uint8_t data[2] = {0xEE, 0xEE};
  EXPECT_EQ(hl::SensorI2cRead(2, address, 2, data), 1);
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[1], 0xA5);
  // Address and count are loaded before the start, where 0x02 asks for a read and the write path
  // uses 0x01. No read of 0xB450 follows: this function does not wait for completion, unlike
  // SensorI2cReadWait.
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB482), Wr(0xB482, 0xC0), Wr(0xB446, 0x22), Wr(0xB447, 0x30),
                                                   Wr(0xB438, 0x02), Wr(0xB444, 0x02), Rd(0xB44C), Rd(0xB44D)}));
}

TEST_F(I2cRead, ControlBit7OnlyWhenBit6IsSet) {
  // 0xBF has every bit but bit 6 set, and 0x80 already has bit 7. Neither leads to a write-back,
  // so bit 6 alone decides.
  for (std::uint8_t control : {0x00, 0x80, 0xBF}) {
    SCOPED_TRACE(int(control));
    ClearLog();
    Bridge().regs[0xB482] = control;
    std::uint8_t data[1];
    // With an address count of 0 a null pointer is accepted and no address register is written;
    // the data count and the start still follow.
    EXPECT_EQ(hl::SensorI2cRead(0, nullptr, 1, data), 1);
    EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB482), Wr(0xB438, 0x01), Wr(0xB444, 0x02), Rd(0xB44C)}));
  }
}

TEST_F(I2cRead, FailedDataReadsGiveZero) {
  const std::uint8_t address[2] = {0x22, 0x30};
  std::uint8_t data[2] = {0xEE, 0xEE};
  // Each register read makes one GET, so the first belongs to 0xB482 and the second to 0xB44C.
  sim::Inject(sim::FailRequest(sim::RequestKind::Get).Nth(3));  // the read of 0xB44D
  EXPECT_EQ(hl::SensorI2cRead(2, address, 2, data), 1);
  EXPECT_EQ(data[0], 0x5A);
  // The failed byte is stored as 0 over the caller's 0xEE while the result stays 1, so the result
  // does not tell a failed data read from a real zero.
  EXPECT_EQ(data[1], 0x00);
}

TEST_F(I2cRead, NothingWithoutAControlReference) {
  state::WithoutControl();
  std::uint8_t data[2] = {0xEE, 0xEE};
  // The missing control is noticed before any access, so the buffer keeps its 0xEE bytes.
  EXPECT_EQ(hl::SensorI2cRead(0, nullptr, 2, data), 0);
  EXPECT_EQ(data[0], 0xEE);
  EXPECT_TRUE(sim::TheWorld().calls.empty());

  // With a reference but detached, the accesses fail in the transport and the result is 1.
  ClearLog();
  // Brings back the control reference that WithoutControl took away, so the second half tests the
  // detached state alone.
  AttachSim();
  state::Detached();
  EXPECT_EQ(hl::SensorI2cRead(0, nullptr, 2, data), 1);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_TRUE(Requests().empty());
}

// Here bit 7 is set whatever bit 6 holds: 0x01 becomes 0x81, where SensorI2cRead would leave the
// register alone. The status is polled after the data window has been read, not before.
TEST_F(I2cRead, WaitSetsBit7AndWaitsForDone) {
  Bridge().regs[0xB482] = 0x01;
  std::uint8_t data[2] = {0, 0};
  EXPECT_EQ(hl::SensorI2cReadWait(0x3022, data, 2), 1);
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[1], 0xA5);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB482), Wr(0xB482, 0x81), Wr(0xB446, 0x22), Wr(0xB447, 0x30),
                                                   Wr(0xB438, 0x02), Wr(0xB444, 0x02), Rd(0xB44C), Rd(0xB44D),
                                                   Rd(0xB450)}));
}

TEST_F(I2cRead, WaitTakesTheAddressBytesLowFirst) {
  std::uint8_t data[4] = {};
  // The count also sets the number of address bytes: 4 sends all four bytes of 0x44332211, while
  // the reads with a count of 2 send two.
  EXPECT_EQ(hl::SensorI2cReadWait(0x44332211, data, 4), 1);
  std::vector<RegAccess> writes = RegWrites();
  // Skips the control write at the front and stops before the start write, leaving the four
  // address writes and the count.
  EXPECT_EQ(std::vector<RegAccess>(writes.begin() + 1, writes.begin() + 6),
            (std::vector<RegAccess>{Wr(0xB446, 0x11), Wr(0xB447, 0x22), Wr(0xB448, 0x33), Wr(0xB449, 0x44),
                                    Wr(0xB438, 0x04)}));
}

TEST_F(I2cRead, WaitOutcomes) {
  struct Case {
    const char* name;
    // Bit 1 means done and bit 0 means error, and the error counts only together with done. So
    // 0x03 ends the wait after one read, while 0x01 is polled up to the limit just like 0x00.
    std::uint8_t statusAfter;
    int result;
    int statusReads;
  };
  const Case cases[] = {
      {"done", 0x02, 1, 1},
      {"error", 0x03, 0, 1},
      {"never done", 0x00, 0, hl::kBusStatusReads},
      {"error without done", 0x01, 0, hl::kBusStatusReads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    Bridge().i2cStatusAfterTransfer = c.statusAfter;
    std::uint8_t data[2] = {0, 0};
    EXPECT_EQ(hl::SensorI2cReadWait(0x3022, data, 2), c.result);
    EXPECT_EQ(data[0], 0x5A);  // read before the status is looked at
    std::vector<RegAccess> accesses = RegAccesses();
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), Rd(0xB450)), c.statusReads);
    // The status read is the last access on every outcome, so a failure leads to no retry or
    // clean-up access.
    EXPECT_EQ(accesses.back(), Rd(0xB450));
  }
}

TEST_F(I2cRead, WaitRefusesCountsOutsideTheWindow) {
  std::uint8_t data[8] = {};
  // The data window takes at most 4 bytes. A count of 5 or -1 is refused before the first request,
  // so not even the control register is touched.
  EXPECT_EQ(hl::SensorI2cReadWait(0x3022, data, 5), 0);
  EXPECT_EQ(hl::SensorI2cReadWait(0x3022, data, -1), 0);
  EXPECT_TRUE(Requests().empty());

  // A count of 0 is valid and allows a null buffer: no address or data register is accessed, but
  // the transfer is started and its status read.
  EXPECT_EQ(hl::SensorI2cReadWait(0x3022, nullptr, 0), 1);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB482), Wr(0xB482, 0x80), Wr(0xB438, 0x00), Wr(0xB444, 0x02),
                                                   Rd(0xB450)}));
}

using Accesses = std::vector<RegAccess>;
using Bytes = std::vector<std::uint8_t>;

using I2cWrite = BridgeOps;

TEST_F(I2cWrite, RegisterWriteLoadsAddressLowByteFirstThenCountDataAndStart) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::SensorRegWrite(0x3022, 0x03), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(RegAccesses(), (Accesses{Rd(0xB482), Wr(0xB446, 0x22), Wr(0xB447, 0x30), Wr(0xB438, 0x02),
                                     Wr(0xB440, 0x03), Wr(0xB441, 0x00), Wr(0xB444, 0x01)}));
  // The control read takes three requests (SET, length query, GET) and each of the six writes
  // takes one: 3 + 6 = 9.
  EXPECT_EQ(Requests().size(), 9u);
  // Fatal on purpose: the lines below index the first transfer, which must exist.
  ASSERT_EQ(Bridge().sensorTransfers.size(), 1u);
  EXPECT_TRUE(Bridge().sensorTransfers[0].write);
  EXPECT_EQ(Bridge().sensorTransfers[0].address, 0x3022);
  // The value travels as two bytes, low byte first, so 0x03 is followed by 0x00.
  EXPECT_EQ(Bridge().sensorTransfers[0].data, (Bytes{0x03, 0x00}));
  EXPECT_EQ(Bridge().sensor[0x3022], 0x03);
}

// REG_I2C_CONTROL is written back with bit 7 set only when bit 6 reads as set; a failed read
// counts as 0x00.
TEST_F(I2cWrite, ControlRegisterWriteBack) {
  struct Row {
    std::uint8_t control;
    bool readFails;
    Accesses head;
    // A write-back adds one request to the usual 9. A read that fails at its length query saves
    // the GET, giving 2 + 6 = 8.
    std::size_t requests;
  };
  const Row rows[] = {
      {0x40, false, {Rd(0xB482), Wr(0xB482, 0xC0)}, 10},
      {0xC0, false, {Rd(0xB482), Wr(0xB482, 0xC0)}, 10},
      {0x80, false, {Rd(0xB482)}, 9},
      {0x00, false, {Rd(0xB482)}, 9},
      {0x40, true, {Rd(0xB482)}, 8},
  };
  const Accesses tail = {Wr(0xB446, 0x22), Wr(0xB447, 0x30), Wr(0xB438, 0x02),
                         Wr(0xB440, 0x03), Wr(0xB441, 0x00), Wr(0xB444, 0x01)};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "control " << int{row.control} << (row.readFails ? ", read fails" : ""));
    sim::TheWorld().calls.clear();
    // Faults are dropped along with the log, so each row runs with just the fault it injects
    // itself.
    sim::TheWorld().faults.clear();
    // Register writes make no length query, so this fault hits the control read and leaves the
    // writes working.
    if (row.readFails) sim::Inject(sim::FailRequest(sim::RequestKind::LengthQuery));
    Bridge().regs[0xB482] = row.control;
    EXPECT_EQ(hl::SensorRegWrite(0x3022, 0x03), 1);
    Accesses expected = row.head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(RegAccesses(), expected);
    EXPECT_EQ(Requests().size(), row.requests);
  }
}

// The counts as given: no address register for an address count of 0; for a data count of 0 the
// count register receives 0x00, no data register is written and the start still is.
TEST_F(I2cWrite, CountsAsGiven) {
  struct Row {
    const char* name;
    Bytes address;
    Bytes data;
    Accesses expected;
  };
  const Row rows[] = {
      {"NoAddress", {}, {0x5A, 0x00}, {Rd(0xB482), Wr(0xB438, 0x02), Wr(0xB440, 0x5A), Wr(0xB441, 0x00), Wr(0xB444, 0x01)}},
      {"NoData", {0x22, 0x30}, {}, {Rd(0xB482), Wr(0xB446, 0x22), Wr(0xB447, 0x30), Wr(0xB438, 0x00), Wr(0xB444, 0x01)}},
      {"FullDataWindow", {0x01}, {0x11, 0x22, 0x33, 0x44},
       {Rd(0xB482), Wr(0xB446, 0x01), Wr(0xB438, 0x04), Wr(0xB440, 0x11), Wr(0xB441, 0x22), Wr(0xB442, 0x33),
        Wr(0xB443, 0x44), Wr(0xB444, 0x01)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::TheWorld().calls.clear();
    // Counts come from the vector sizes, so a row cannot disagree with its own data. An empty
    // vector may pass a null pointer, which is fine with a count of 0.
    EXPECT_EQ(hl::SensorI2cWrite(static_cast<std::uint32_t>(row.address.size()), row.address.data(),
                                 static_cast<std::uint32_t>(row.data.size()), row.data.data()),
              1);
    EXPECT_EQ(RegAccesses(), row.expected);
  }
}

// Nothing is sent without a control interface (result 0), nor while detached with the control
// still held: there every access fails in the transport and the result is 1.
TEST_F(I2cWrite, WithoutAControlOrDetachedNothingIsSent) {
  struct Row {
    const char* name;
    void (*make)();
    int result;
  };
  // The rows build on each other: the control is removed while the library is still detached from
  // the first row.
  for (const Row& row : {Row{"detached", state::Detached, 1}, Row{"no control", state::WithoutControl, 0}}) {
    SCOPED_TRACE(row.name);
    row.make();
    testing::internal::CaptureStdout();
    EXPECT_EQ(hl::SensorRegWrite(0x3022, 0x03), row.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(sim::TheWorld().calls.empty());
    EXPECT_TRUE(Bridge().sensorTransfers.empty());
  }
}

// Failing accesses do not stop the sequence: every step is attempted and the result is 1.
TEST_F(I2cWrite, FailingAccessesDoNotStopTheSequence) {
  // From the first SET on, all fail, including the one that opens the control read.
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).FromThenOn());
  EXPECT_EQ(hl::SensorRegWrite(0x3022, 0x03), 1);
  EXPECT_EQ(RegAccesses(), (Accesses{Rd(0xB482), Wr(0xB446, 0x22), Wr(0xB447, 0x30), Wr(0xB438, 0x02),
                                     Wr(0xB440, 0x03), Wr(0xB441, 0x00), Wr(0xB444, 0x01)}));
  // The control read gives up after its failed SET, which is one request, and the six writes add
  // one each.
  EXPECT_EQ(Requests().size(), 7u);
  // The start write failed too, so the bridge never ran a transfer.
  EXPECT_TRUE(Bridge().sensorTransfers.empty());
}

}  // namespace
}  // namespace hltest
