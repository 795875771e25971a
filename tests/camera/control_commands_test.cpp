/*
 * Checks three control calls by the requests they put on the wire and by what they leave in the
 * caller's buffers. Outputs are preloaded with recognisable values, so a byte that was not written
 * can be told from one that was. Failures, short replies and a detached camera are covered beside
 * the normal case.
 */
#include "camera/camera.h"

#include <array>
#include <vector>

#include "support/bridge_fixture.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

class ControlCommands : public BridgeOps {};

using Bytes = std::array<std::uint8_t, 4>;

// Returns the four bytes after the call; any still reading 0xA1 to 0xA4 was not touched by
// ReadControl7.
Bytes Read7(int expected) {
  std::uint8_t bytes[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  EXPECT_EQ(hl::ReadControl7(bytes), expected);
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Only the low byte of the first argument is sent (0x1234 gives 34), while the second goes out
// whole, low byte first (0xABCD gives CD AB).
TEST_F(ControlCommands, RegCommand31IsOneSet) {
  EXPECT_EQ(hl::RegCommand31(0x1234, 0xABCD), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 31 34 CD AB"}));

  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  EXPECT_EQ(hl::RegCommand31(0, 0), 0);
}

TEST_F(ControlCommands, ReadControl7IsAGetWithoutSet) {
  Bridge().control7 = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(Read7(1), (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Wire(), (std::vector<std::string>{"Q7", "G7"}));
}

// The call still returns 1 for a two-byte reply, so success does not mean that all four bytes were
// filled.
TEST_F(ControlCommands, ReadControl7CopiesOnlyWhatCameBack) {
  Bridge().controlLength[7] = 2;
  Bridge().control7 = {0x11, 0x22};
  EXPECT_EQ(Read7(1), (Bytes{0x11, 0x22, 0xA3, 0xA4}));
}

TEST_F(ControlCommands, ReadControl7LeavesTheBytesWhenTheGetFails) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  EXPECT_EQ(Read7(0), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));

  // Longer than four bytes: the transport refuses it.
  Bridge().controlLength[7] = 6;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Read7(0), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buffer Size is too small !\n");
}

TEST_F(ControlCommands, ReadControl7DetachedPrintsTheTransportsLine) {
  state::Detached();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Read7(0), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can not fine device !\n");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ControlCommands, ControlBlockReadTakesByte3OfAFourByteReply) {
  Bridge().memWindow = {};
  Bridge().serialMemory[0x0102] = 0x9C;
  // The address travels low byte first: 02 01 selects serial memory 0x0102.
  const std::uint8_t block[4] = {0xA0, 0x02, 0x01, 0x00};
  std::uint8_t value = 0x55;
  EXPECT_EQ(hl::ControlBlockRead(5, block, value), 1);
  EXPECT_EQ(value, 0x9C);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S5 A0 02 01 00", "Q5", "G5"}));

  struct Case {
    const char* name;
    sim::RequestKind failing;
    bool shortReply;
    int result;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"SET fails: untouched", sim::RequestKind::Set, false, 0, 0x55},
      {"GET fails: the block's 0x00", sim::RequestKind::Get, false, 0, 0x00},
      {"short reply: the block's 0x00", sim::RequestKind::Get, true, 1, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // Three bytes stop just before byte 3, the one the value is taken from, so the call reports 1
    // yet yields the 0x00 that was in the block.
    if (c.shortReply)
      sim::Inject(sim::ReportBytes(c.failing, 3));
    else
      sim::Inject(sim::FailRequest(c.failing));
    // Set again for each case, since 0x55 is what shows that a failed SET left the value alone.
    value = 0x55;
    EXPECT_EQ(hl::ControlBlockRead(5, block, value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
}  // namespace hltest
