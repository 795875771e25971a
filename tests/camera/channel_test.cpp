/*
 * Drives the channel register calls and the Get/Set channel sequences against the simulated
 * bridge, then compares the requests it logged with the expected ones. A sequence first runs its
 * prelude of bridge register accesses on control 4, then reads and rewrites channel registers 1
 * and 2 and ends at register 3, on control 8. The tests keep the two apart: RegAccesses() shows
 * the prelude and ChannelWire() the channel part. Failures injected at chosen requests show where
 * a sequence stops and what happens to the caller's output.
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

class Channel : public BridgeOps {
 protected:
  // The bridge keys a channel register by p1, p2 and register number packed into one integer: (2,
  // 5, 3) becomes 0x020503.
  std::uint8_t& ChannelReg(std::uint8_t p1, std::uint8_t p2, std::uint8_t n) {
    return Bridge().channels[(p1 << 16) | (p2 << 8) | n];
  }
  // The control-8 requests alone.
  static std::vector<std::string> ChannelWire() {
    std::vector<std::string> out;
    // A wire entry is the request letter followed by the control number, as in "S8 03 02 05 00",
    // so the character at index 1 selects the control.
    for (const std::string& w : Wire())
      if (w.substr(1, 1) == "8") out.push_back(w);
    return out;
  }
};

// The command byte is the register number, with 0x80 added for a write: 3 reads register 3 and
// 0x81 writes register 1. A read is a SET of the block, a length query and a GET; a write is the
// SET alone.
TEST_F(Channel, RegReadAndWrite) {
  ChannelReg(2, 5, 3) = 0x6B;
  std::uint8_t value = 0;
  EXPECT_EQ(hl::ChannelRegRead(3, 2, 5, value), 1);
  EXPECT_EQ(value, 0x6B);
  EXPECT_EQ(hl::ChannelRegWrite(0x81, 2, 5, 0x44), 1);
  EXPECT_EQ(ChannelReg(2, 5, 1), 0x44);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S8 03 02 05 00", "Q8", "G8", "S8 81 02 05 44"}));

  // The two failures differ in the output: a failed SET leaves 0x99 in place, while a failed GET
  // still overwrites it with 0x00.
  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  value = 0x99;
  EXPECT_EQ(hl::ChannelRegRead(3, 2, 5, value), 0);
  EXPECT_EQ(value, 0x99);
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));
  EXPECT_EQ(hl::ChannelRegRead(3, 2, 5, value), 0);
  EXPECT_EQ(value, 0x00);
}

// Registers 1 and 2 are read first because only bit 0x40 may change; both hold 0x00 here, so 0x40
// goes back. Register 3 is written without a read.
TEST_F(Channel, SetChannel25SendsItsBlocks) {
  EXPECT_EQ(hl::SetChannel25(1), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{
                        "S4 20 32 B0 00",                  // prelude
                        "S8 01 02 05 00", "Q8", "G8", "S8 81 02 05 40",
                        "S8 02 02 05 00", "Q8", "G8", "S8 82 02 05 40",
                        "S8 83 02 05 01",
                    }));
}

// One row of the sequence table. The common signature of run lets Get and Set rows share one loop:
// Get ignores on, Set ignores level.
struct SequenceCase {
  const char* name;
  int (*run)(std::int32_t on, std::int32_t* level);
  std::int32_t on;  // for the Set sequences
  std::vector<RegAccess> prelude;
  // mask is the channel's bit in registers 1 to 3 of the block p1, p2.
  std::uint8_t p1, p2, mask;
  bool set;
};

// SetChannel25 passes 7 to show that a nonzero on goes out as 0x01, and SetChannel32 passes 0 for
// the other value.
const SequenceCase kSequences[] = {
    {"GetChannel25", [](std::int32_t, std::int32_t* l) { return hl::GetChannel25(*l); }, 0, {Wr(0xB032, 0x00)}, 2, 5,
     0x40, false},
    {"SetChannel25", [](std::int32_t on, std::int32_t*) { return hl::SetChannel25(on); }, 7, {Wr(0xB032, 0x00)}, 2, 5,
     0x40, true},
    {"SetChannel32", [](std::int32_t on, std::int32_t*) { return hl::SetChannel32(on); }, 0,
     {Rd(0xB04D), Wr(0xB04D, 0xFD)}, 3, 2, 0x04, true},
    {"GetChannel32", [](std::int32_t, std::int32_t* l) { return hl::GetChannel32(*l); }, 0,
     {Rd(0xB04D), Wr(0xB04D, 0xFD)}, 3, 2, 0x04, false},
    {"GetChannel33", [](std::int32_t, std::int32_t* l) { return hl::GetChannel33(*l); }, 0,
     {Rd(0xB04D), Wr(0xB04D, 0xFE), Wr(0xB030, 0x31)}, 3, 3, 0x08, false},
    {"GetChannel14", [](std::int32_t, std::int32_t* l) { return hl::GetChannel14(*l); }, 0, {Wr(0xB032, 0x31)}, 1, 4,
     0x10, false},
};

std::string Block(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "S8 %02X %02X %02X %02X", command, p1, p2, value);
  return text;
}

// Register 1 holds every bit but the mask's, register 2 all bits or all but the mask's (so
// that both directions of the mask show), register 3 the level; 0xB04D all bits.
TEST_F(Channel, EverySequenceFollowsItsRow) {
  for (const SequenceCase& c : kSequences) {
    for (bool high : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (high ? " high" : " low"));
      ClearLog();
      // Reset for each run since some preludes rewrite it: from 0xFF, channel 32 clears bit 1
      // (0xFD) and channel 33 bit 0 (0xFE).
      Bridge().regs[0xB04D] = 0xFF;
      const auto others = static_cast<std::uint8_t>(~c.mask);
      ChannelReg(c.p1, c.p2, 1) = others;
      ChannelReg(c.p1, c.p2, 2) = high ? 0xFF : others;
      // For mask 0x40 the low case holds 0xBF, so a level taken from any bit but the mask's would
      // wrongly read 1.
      ChannelReg(c.p1, c.p2, 3) = high ? c.mask : others;
      std::int32_t level = -1;
      EXPECT_EQ(c.run(c.on, &level), 1);
      EXPECT_EQ(RegAccesses(), c.prelude);

      // Both directions set the mask's bit in register 1. In register 2 a Set sets it and a Get
      // clears it, so with mask 0x40 a Get writes 0xBF whether it read 0xFF or 0xBF.
      std::vector<std::string> expected = {Block(0x01, c.p1, c.p2, 0), "Q8", "G8", Block(0x81, c.p1, c.p2, 0xFF),
                                           Block(0x02, c.p1, c.p2, 0), "Q8", "G8",
                                           Block(0x82, c.p1, c.p2, c.set ? 0xFF : others)};
      if (c.set) {
        expected.push_back(Block(0x83, c.p1, c.p2, c.on != 0 ? 0x01 : 0x00));
        EXPECT_EQ(level, -1);
      } else {
        expected.insert(expected.end(), {Block(0x03, c.p1, c.p2, 0), "Q8", "G8"});
        EXPECT_EQ(level, high ? 1 : 0);
      }
      EXPECT_EQ(ChannelWire(), expected);
    }
  }
}

TEST_F(Channel, AFailedPreludeSendsNoChannelRequest) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Get));  // the 0xB04D read
  std::int32_t level = 5;
  EXPECT_EQ(hl::GetChannel32(level), 0);
  EXPECT_EQ(level, 5);
  EXPECT_TRUE(ChannelWire().empty());
  EXPECT_EQ(RegAccesses(), (std::vector<RegAccess>{Rd(0xB04D)}));

  ClearLog();
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(4));  // the 0xB032 write
  EXPECT_EQ(hl::SetChannel25(1), 0);
  EXPECT_TRUE(ChannelWire().empty());
}

// A failing channel request ends the sequence there; a Get leaves level as it was.
TEST_F(Channel, AFailedChannelRequestEndsTheSequence) {
  // GetChannel14 makes five channel SETs: 01, 81, 02, 82, 03. With nth 3 the log holds the
  // prelude, 01, 81 and the failing 02, four in all.
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE(nth);
    ClearLog();
    sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(nth).OnSelector(8));
    std::int32_t level = 5;
    EXPECT_EQ(hl::GetChannel14(level), 0);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(Sets().size(), static_cast<std::size_t>(1 + nth));  // the prelude, then up to the failure
  }
}

TEST_F(Channel, Detached) {
  state::Detached();
  std::int32_t level = 5;
  EXPECT_EQ(hl::GetChannel25(level), 0);
  EXPECT_EQ(hl::SetChannel32(1), 0);
  EXPECT_EQ(level, 5);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace hltest
