// Bridge register access through control 4: the blocks that go out, a read's outcomes and the
// number of requests each access costs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/bridge_fixture.h"
#include "support/attach_sim.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"
#include "xu/registers.h"

namespace hltest {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Registers = BridgeOps;

// The documented example blocks: address low byte in byte 1, high byte in byte 2.
TEST_F(Registers, BlocksCarryCommandAddressAndValue) {
  // A read row's value of 0x00 is also sent, as the block's fourth byte.
  struct Row {
    bool write;
    std::uint16_t address;
    std::uint8_t value;
    Bytes block;
  };
  const Row rows[] = {
      {true, 0x810F, 0x24, {0x20, 0x0F, 0x81, 0x24}},
      {false, 0xB04D, 0x00, {0x00, 0x4D, 0xB0, 0x00}},
      {true, 0xB03D, 0x22, {0x20, 0x3D, 0xB0, 0x22}},
  };
  // For example, a write of 0x24 to 0x810F goes out as 0x20, 0x0F, 0x81, 0x24, while a read of
  // 0xB04D starts with 0x00 and carries 0x4D, 0xB0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    // The log is emptied for each row, so that the counts and sent[0] below belong to this row's
    // access alone.
    sim::TheWorld().calls.clear();
    // RegRead takes the value by reference and may overwrite it, so it gets a copy and the row
    // stays constant.
    std::uint8_t value = row.value;
    EXPECT_EQ(row.write ? hl::RegWrite(row.address, row.value) : hl::RegRead(row.address, value), 1);
    std::vector<Request> sent = Requests();
    // A write is one SET; a read is its SET, the GET's length query and the GET itself.
    ASSERT_EQ(sent.size(), row.write ? 1u : 3u);
    EXPECT_EQ(sent[0].selector, 4u);
    EXPECT_EQ(sent[0].flags, 0x10000002u);
    EXPECT_EQ(sent[0].dataLength, 4u);
    EXPECT_EQ(sent[0].data, row.block);
    if (row.write) {
      // Only a write has an effect on the device to check; what a read hands back is the subject
      // of the RegisterRead cases.
      EXPECT_EQ(Bridge().regs[row.address], row.value);
    } else {
      EXPECT_TRUE(sent[1].lengthQuery);
      EXPECT_EQ(sent[1].selector, 4u);
      EXPECT_EQ(sent[2].selector, 4u);
      EXPECT_EQ(sent[2].flags, 0x10000001u);
      EXPECT_EQ(sent[2].dataLength, 4u);
    }
  }
}

// One outcome of RegRead: the condition arranged beforehand, the caller's value on entry, and what
// must be left afterwards.
struct ReadCase {
  const char* name;
  enum { Attached, Detached, SetFails, QueryFails, GetFails, ShortReply, LongReply } setup;
  // The caller's value before the call. It matters twice: it goes out in the command block, and it
  // survives when no fourth byte comes back.
  std::uint8_t entry;
  int result;
  std::uint8_t value;
  // Shows how far the read got: 0 when detached, 1 when the SET failed, 2 when the length query
  // failed, 3 when the GET went out.
  std::size_t requests;
  const char* console;
};

// GoogleTest calls this by its name and signature, so a failing case prints its name and not its
// raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The value sits in byte 3 of the reply. A reply of 2 bytes therefore still counts as success with
// 1 but leaves the caller's 0xA5, whereas a reply of 5 bytes does not fit the four-byte block and
// the read answers 0.
const ReadCase kReads[] = {
    {"FourByteReply", ReadCase::Attached, 0x00, 1, 0x5A, 3, ""},
    {"NoDevice", ReadCase::Detached, 0x00, 0, 0x00, 0, ""},
    {"SetFails", ReadCase::SetFails, 0x00, 0, 0x00, 1, ""},
    {"SetFailsKeepsEntryValue", ReadCase::SetFails, 0xA5, 0, 0xA5, 1, ""},
    {"LengthQueryFails", ReadCase::QueryFails, 0x00, 0, 0x00, 2, ""},
    {"GetFails", ReadCase::GetFails, 0xA5, 0, 0xA5, 3, ""},
    {"ShortReplyKeepsEntryValue", ReadCase::ShortReply, 0xA5, 1, 0xA5, 3, ""},
    {"LongReply", ReadCase::LongReply, 0x00, 0, 0x00, 3, "Buffer Size is too small !\n"},
};

class RegisterRead : public Registers, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RegisterRead, Outcome) {
  const ReadCase& c = GetParam();
  // Differs from every entry value in the table, so a value that was really read cannot be
  // confused with one left alone.
  Bridge().regs[0x8107] = 0x5A;
  switch (c.setup) {
    case ReadCase::Attached: break;
    case ReadCase::Detached: state::Detached(); break;
    case ReadCase::SetFails: sim::Inject(sim::FailRequest(sim::RequestKind::Set)); break;
    case ReadCase::QueryFails: sim::Inject(sim::FailRequest(sim::RequestKind::LengthQuery)); break;
    case ReadCase::GetFails: sim::Inject(sim::FailRequest(sim::RequestKind::Get)); break;
    case ReadCase::ShortReply: sim::Inject(sim::ReportBytes(sim::RequestKind::Get, 2)); break;
    case ReadCase::LongReply: sim::Inject(sim::ReportBytes(sim::RequestKind::Get, 5)); break;
  }
  std::uint8_t value = c.entry;
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::RegRead(hl::REG_LATCH_STATUS, value), c.result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(Requests().size(), c.requests);
  // The detached case sends nothing, so there is no first request to index.
  if (c.requests > 0) {
    // The entry value travels in the command: with 0xA5 on entry the block is 0x00, 0x07, 0x81,
    // 0xA5.
    EXPECT_EQ(Requests()[0].data, (Bytes{0x00, 0x07, 0x81, c.entry}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterRead, ::testing::ValuesIn(kReads),
                         CaseName());

TEST_F(Registers, FailedWriteIsNotRepeated) {
  sim::Inject(sim::FailRequest(sim::RequestKind::Set));
  EXPECT_EQ(hl::RegWrite(hl::REG_GPIO9, 0x22), 0);
  EXPECT_EQ(Requests().size(), 1u);
  // The register keeps its initial 0, so the failed SET had no effect on the device either.
  EXPECT_EQ(Bridge().regs[0xB03D], 0x00);
}

TEST_F(Registers, DetachedWriteSendsNothing) {
  state::Detached();
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::RegWrite(hl::REG_GPIO9, 0x22), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(Requests().empty());
}

// While the set is still being learned, the first request of a read on an alternate-only device
// is repeated; the GET then goes to the learned set at once.
class RegistersLearning : public SimTest {};

TEST_F(RegistersLearning, ReadRepeatsOnlyItsFirstRequest) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera(u"Cam", sim::Answers::Alternate));
  d.bridge.regs[0x0000] = 0x7E;
  AttachSim(0, hl::XU_VARIANT_UNLEARNED);
  std::uint8_t value = 0x00;
  EXPECT_EQ(hl::RegRead(hl::REG_PROBE, value), 1);
  EXPECT_EQ(value, 0x7E);
  std::vector<Request> sent = Requests();
  // One more than the usual three: the SET refused by the primary set, the same SET on the
  // alternate set, then the length query and the GET.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].set, Set::Primary);
  EXPECT_EQ(sent[1].set, Set::Alternate);
  EXPECT_EQ(sent[1].data, (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(sent[2].set, Set::Alternate);
  EXPECT_EQ(sent[3].set, Set::Alternate);
  // The answer to the repeated SET is what settles the set, which is why neither later request
  // tries the primary one.
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_ALTERNATE);
}

}  // namespace
}  // namespace hltest
