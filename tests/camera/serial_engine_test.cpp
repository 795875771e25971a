/*
 * Checks byte transfers between the bridge and its serial memory by the exact register accesses
 * they make. A transfer forces 0xB067 to 0x01, clears bit 7 of 0xB482, waits on 0xB407, sets up
 * the address and device byte, starts through 0xB409, waits again, restores 0xB067 and only then
 * fetches data that was read. The fixture seeds the registers and builds the expected start; the
 * tests vary the address mode and then break the waits.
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

class SerialEngine : public BridgeOps {
 protected:
  void SetUp() override {
    BridgeOps::SetUp();
    Bridge().regs[0xB067] = 0x05;  // saved and restored around every transfer
    // 0xC1 has bit 7 set, so the expected 0x41 shows that only this bit is cleared. Transfers do
    // not put it back, yet Start() also fits a second transfer in the same test, which writes 0x41
    // again.
    Bridge().regs[0xB482] = 0xC1;
  }
  // The accesses of a transfer's start: the preparation, bit 7 of 0xB482 cleared, the first wait.
  static std::vector<RegAccess> Start() {
    return {Rd(0xB067), Wr(0xB067, 0x01), Rd(0xB482), Wr(0xB482, 0x41), Rd(0xB407)};
  }
  static std::vector<RegAccess> Then(std::vector<RegAccess> a, const std::vector<RegAccess>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static std::vector<RegAccess> Repeat(RegAccess a, int n) { return std::vector<RegAccess>(static_cast<std::size_t>(n), a); }
};

TEST_F(SerialEngine, SeReadInAddressModeZeroFoldsTheHighBits) {
  Bridge().serialMemory[0x0123] = 0x6D;
  std::uint8_t value = 0;
  EXPECT_EQ(hl::SeRead(0xA0, 0x0123, value), 1);
  EXPECT_EQ(value, 0x6D);
  // Address 0x0123 splits into 0x23 for 0xB402 and a high part of 0x01. In mode 0 that part goes
  // into the device byte, shifted left by one: 0xA0 | 0x02 gives 0xA2, and 0xB403 gets 0x00.
  EXPECT_EQ(RegAccesses(), Then(Start(), {Wr(0xB408, 0x00), Rd(0xB420), Wr(0xB403, 0x00), Wr(0xB402, 0x23),
                                          Wr(0xB422, 0xA2), Wr(0xB400, 0x01), Wr(0xB401, 0x00), Wr(0xB409, 0x01),
                                          Rd(0xB407), Wr(0xB067, 0x05), Rd(0xB40A)}));
  EXPECT_TRUE(sim::CallsOf(sim::Op::Sleep).empty());
}

// The address setup and the device byte by the mode 0xB420 holds, for reads and writes.
TEST_F(SerialEngine, AddressModes) {
  struct Case {
    std::uint8_t mode;
    bool write;
    std::uint8_t b403, device;
  };
  // Bit 0 of the device byte is set for a write, as in 0xA3 against 0xA2. Mode 1 sends the high
  // part only through 0xB403, mode 2 through both 0xB403 and the device byte.
  const Case cases[] = {
      {0x00, false, 0x00, 0xA2}, {0x01, false, 0x01, 0xA0}, {0x02, false, 0x01, 0xA2},
      {0x00, true, 0x00, 0xA3},  {0x01, true, 0x01, 0xA1},  {0x02, true, 0x01, 0xA3},
  };
  for (const Case& c : cases) {
    // The cast prints the mode as a number; a std::uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.write ? " write" : " read"));
    ClearLog();
    Bridge().regs[0xB420] = c.mode;
    std::uint8_t value = 0x5C;
    EXPECT_EQ(c.write ? hl::SeWrite(0xA0, 0x0123, value) : hl::SeRead(0xA0, 0x0123, value), 1);
    std::vector<RegAccess> middle = {Wr(0xB408, 0x00), Rd(0xB420), Wr(0xB403, c.b403), Wr(0xB402, 0x23),
                                     Wr(0xB422, c.device)};
    if (c.write) middle.push_back(Wr(0xB40B, 0x5C));
    std::vector<RegAccess> accesses = RegAccesses();
    // The 5 are the accesses of Start(). A shorter list must end the test here, or the iterators
    // below would run past its end.
    ASSERT_GE(accesses.size(), 5 + middle.size());
    EXPECT_EQ(std::vector<RegAccess>(accesses.begin() + 5, accesses.begin() + 5 + static_cast<long>(middle.size())),
              middle);
    EXPECT_EQ(accesses.back(), c.write ? Wr(0xB067, 0x05) : Rd(0xB40A));
  }
}

TEST_F(SerialEngine, SeWriteReachesTheMemory) {
  Bridge().regs[0xB420] = 0x01;
  EXPECT_EQ(hl::SeWrite(0xA0, 0x0456, 0x3E), 1);
  EXPECT_EQ(Bridge().serialMemory[0x0456], 0x3E);
}

TEST_F(SerialEngine, NarrowVariantsForceOneAddressByte) {
  // The narrow calls write 0x00 over this mode instead of reading it and do not put it back, so it
  // is set again before the second call.
  Bridge().regs[0xB420] = 0x01;
  EXPECT_EQ(hl::SeWriteNarrow(0xA0, 0x80, 0x4F), 1);
  EXPECT_EQ(Bridge().serialMemory[0x0080], 0x4F);
  EXPECT_EQ(RegAccesses(), Then(Start(), {Wr(0xB408, 0x00), Wr(0xB420, 0x00), Wr(0xB403, 0x00), Wr(0xB402, 0x80),
                                          Wr(0xB422, 0xA1), Wr(0xB40B, 0x4F), Wr(0xB400, 0x01), Wr(0xB401, 0x00),
                                          Wr(0xB409, 0x01), Rd(0xB407), Wr(0xB067, 0x05)}));

  ClearLog();
  Bridge().regs[0xB420] = 0x01;
  // The high part 0x03 shifted left by one gives 0x06, hence the device byte 0xA6.
  Bridge().serialMemory[0x0345] = 0x71;
  std::uint8_t value = 0;
  EXPECT_EQ(hl::SeReadNarrow(0xA0, 0x0345, value), 1);
  EXPECT_EQ(value, 0x71);
  EXPECT_EQ(RegAccesses(), Then(Start(), {Wr(0xB408, 0x00), Wr(0xB420, 0x00), Wr(0xB403, 0x00), Wr(0xB402, 0x45),
                                          Wr(0xB422, 0xA6), Wr(0xB400, 0x01), Wr(0xB401, 0x00), Wr(0xB409, 0x01),
                                          Rd(0xB407), Wr(0xB067, 0x05), Rd(0xB40A)}));
}

TEST_F(SerialEngine, SeReadPairLandsAt87C0) {
  Bridge().serialMemory[0x0000] = 0x12;
  Bridge().serialMemory[0x0001] = 0x34;
  std::uint8_t first = 0, second = 0;
  // The byte from address 1 comes back in the first output argument, the byte from address 0 in
  // the last. They are fetched from 0x87C0 and 0x87C1, the target set by 0x87 in 0xB406 and 0xC0
  // in 0xB405.
  EXPECT_EQ(hl::SeReadPair(0xA0, second, first), 1);
  EXPECT_EQ(first, 0x12);
  EXPECT_EQ(second, 0x34);
  EXPECT_EQ(RegAccesses(),
            Then(Start(), {Wr(0xB408, 0x01), Wr(0xB420, 0x00), Wr(0xB403, 0x00), Wr(0xB402, 0x00), Wr(0xB406, 0x87),
                           Wr(0xB405, 0xC0), Wr(0xB422, 0xA0), Wr(0xB400, 0x02), Wr(0xB401, 0x00), Wr(0xB409, 0x01),
                           Rd(0xB407), Wr(0xB067, 0x05), Rd(0x87C0), Rd(0x87C1)}));
}

TEST_F(SerialEngine, AnErrorRestores0xB067FirstAndFetchesNothing) {
  Bridge().seStatusAfterTransfer = 0x03;
  std::uint8_t first = 0x11, second = 0x22;
  EXPECT_EQ(hl::SeReadPair(0xA0, second, first), 0);
  EXPECT_EQ(first, 0x11);
  EXPECT_EQ(second, 0x22);
  std::vector<RegAccess> accesses = RegAccesses();
  // Status 0x03 ends the wait on its first read. With the restore as the last access, nothing was
  // fetched from 0x87C0.
  EXPECT_EQ(std::vector<RegAccess>(accesses.end() - 3, accesses.end()),
            (std::vector<RegAccess>{Wr(0xB409, 0x01), Rd(0xB407), Wr(0xB067, 0x05)}));

  ClearLog();
  std::uint8_t value = 0x77;
  EXPECT_EQ(hl::SeRead(0xA0, 0x10, value), 0);
  EXPECT_EQ(value, 0x77);
  EXPECT_EQ(RegAccesses().back(), Wr(0xB067, 0x05));
}

TEST_F(SerialEngine, AWaitAfterTheStartIsBounded) {
  Bridge().seStatusAfterTransfer = 0x00;
  EXPECT_EQ(hl::SeWrite(0xA0, 0x10, 0x01), 0);
  std::vector<RegAccess> accesses = RegAccesses();
  const auto start = std::find(accesses.begin(), accesses.end(), Wr(0xB409, 0x01));
  ASSERT_NE(start, accesses.end());
  EXPECT_EQ(std::vector<RegAccess>(start + 1, accesses.end()),
            Then(Repeat(Rd(0xB407), hl::kBusStatusReads), {Wr(0xB067, 0x05)}));
}

// The engine never shows ready: the transfer gives up before its start, and still restores 0xB067.
TEST_F(SerialEngine, AWaitBeforeTheStartIsBounded) {
  Bridge().regs[0xB407] = 0x00;
  std::uint8_t value = 0x77;
  EXPECT_EQ(hl::SeRead(0xA0, 0x10, value), 0);
  EXPECT_EQ(value, 0x77);
  // Start() holds a single status read, so the accesses before the wait are spelled out here.
  std::vector<RegAccess> expected = {Rd(0xB067), Wr(0xB067, 0x01), Rd(0xB482), Wr(0xB482, 0x41)};
  expected = Then(expected, Repeat(Rd(0xB407), hl::kBusStatusReads));
  expected.push_back(Wr(0xB067, 0x05));
  EXPECT_EQ(RegAccesses(), expected);
}

TEST_F(SerialEngine, AFailedStatusReadEndsTheWait) {
  // The two GETs before it read 0xB067 and 0xB482.
  sim::Inject(sim::FailRequest(sim::RequestKind::Get).Nth(3));  // the first read of 0xB407
  EXPECT_EQ(hl::SeWriteNarrow(0xA0, 0x10, 0x01), 0);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB067), Wr(0xB067, 0x01), Rd(0xB482), Wr(0xB482, 0x41),
                                                   Rd(0xB407), Wr(0xB067, 0x05)}));
}

// The wait after the start begins from a status that the wait before it left showing done; a
// short reply to its first read must not be taken as done, so each read starts from 0x00.
TEST_F(SerialEngine, AShortStatusReplyIsNotDone) {
  sim::Inject(sim::ReportBytes(sim::RequestKind::Get, 2).Nth(4));  // the first read after the start
  // The narrow write does not read 0xB420, so the fourth GET is the first status read after the
  // start; in SeWrite it would be the mode read. Two reported bytes do not reach the value, which
  // is the last of four.
  EXPECT_EQ(hl::SeWriteNarrow(0xA0, 0x10, 0x01), 1);
  std::vector<std::string> wire = Wire();
  const auto start = std::find(wire.begin(), wire.end(), "S4 20 09 B4 01");
  ASSERT_NE(start, wire.end());
  EXPECT_EQ(std::vector<std::string>(start + 1, wire.end()),
            (std::vector<std::string>{"S4 00 07 B4 00", "Q4", "G4", "S4 00 07 B4 00", "Q4", "G4", "S4 20 67 B0 05"}));
}

TEST_F(SerialEngine, PreparationSleepsWhen0xB067WasZero) {
  Bridge().regs[0xB067] = 0x00;
  EXPECT_EQ(hl::SePrepare(), 1);
  ASSERT_EQ(sim::CallsOf(sim::Op::Sleep).size(), 1u);
  EXPECT_EQ(sim::CallsOf(sim::Op::Sleep)[0].value, 1u);
  // The sleep comes after the forcing write, before the camera is given back.
  const auto& calls = sim::TheWorld().calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].op, sim::Op::Sleep);
  EXPECT_EQ(calls.back().op, sim::Op::UnlockCamera);
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB067), Wr(0xB067, 0x01)}));

  // A transfer restores the 0x00 it found.
  ClearLog();
  // SePrepare alone leaves 0xB067 at 0x01, so the zero has to be set again.
  Bridge().regs[0xB067] = 0x00;
  std::uint8_t value = 0;
  EXPECT_EQ(hl::SeRead(0xA0, 0x10, value), 1);
  EXPECT_EQ(sim::CallsOf(sim::Op::Sleep).size(), 1u);
  // Looks at writes only, since a successful SeRead ends by fetching 0xB40A.
  EXPECT_EQ(RegWrites().back(), Wr(0xB067, 0x00));
  EXPECT_EQ(Bridge().regs[0xB067], 0x00);
}

TEST_F(SerialEngine, Detached) {
  state::Detached();
  std::uint8_t value = 0x42, second = 0x43;
  // Preparation answers 1 even with no device, so its result does not tell whether one is
  // attached; the transfers give 0.
  EXPECT_EQ(hl::SePrepare(), 1);
  EXPECT_EQ(hl::SeRead(0xA0, 0x10, value), 0);
  EXPECT_EQ(hl::SeWrite(0xA0, 0x10, 1), 0);
  EXPECT_EQ(hl::SeReadPair(0xA0, second, value), 0);
  EXPECT_EQ(value, 0x42);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace hltest
