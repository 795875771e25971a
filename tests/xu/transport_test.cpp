// The extension-unit transport against the simulated camera: the header of every request, the
// learning of the property set, the length query and data request of a read, and its console
// lines.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_fault.h"
#include "support/test_files.h"
#include "support/attach_sim.h"
#include "support/requests.h"
#include "support/sim_fixture.h"
#include "support/library_state.h"
#include "xu/attach_state.h"
#include "xu/transport.h"

namespace hltest {
namespace {

using platform::Hresult;

// The one status that makes an operation try the other property set, and only while the set is
// unlearned.
constexpr Hresult kSetNotFound = platform::HR_ERROR_SET_NOT_FOUND;
// The answer a length query must get for its count to be used; plain success does not count as
// one.
constexpr Hresult kMoreData = platform::HR_ERROR_MORE_DATA;
constexpr Hresult kFail = platform::HR_FAIL;
constexpr Hresult kOk = platform::HR_OK;
// The node given to the simulated device and expected in the header of every request checked by
// ExpectSent.
constexpr std::uint32_t kUnitNode = 2;
// A mark for a length that the library did not write, distinct from a reported 0.
constexpr std::uint32_t kUntouched = 0xEEEEEEEEu;

// One request as it must have gone out: its set, whether it reads or writes, and its data.
enum class Form { Write, LengthQuery, Read };
// The status is what the simulator answered, so a row shows both the request and the reason for
// the one after it. The data length is compared for reads only.
struct Sent {
  Set set;
  Form form;
  std::uint32_t dataLength;
  Hresult status;
};
// P and A build a row's entry for the primary and the alternate set. The length may be left out
// for writes and length queries, where ExpectSent does not look at it.
Sent P(Form f, Hresult s, std::uint32_t length = 0) { return {Set::Primary, f, length, s}; }
Sent A(Form f, Hresult s, std::uint32_t length = 0) { return {Set::Alternate, f, length, s}; }

// Every header field of every request, and the data of every write and read.
void ExpectSent(const std::vector<Sent>& expected, std::uint32_t selector, const std::vector<std::uint8_t>& written) {
  std::vector<Request> got = Requests();
  // Stops here on a different count, since the loop indexes both lists with the same i.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const Request& r = got[i];
    const Sent& e = expected[i];
    EXPECT_EQ(r.set, e.set);
    EXPECT_EQ(r.selector, selector);
    // A length query and a read carry the same flags; only the lengthQuery check below tells them
    // apart.
    EXPECT_EQ(r.flags, e.form == Form::Write ? 0x10000002u : 0x10000001u);
    EXPECT_EQ(r.node, kUnitNode);
    EXPECT_EQ(r.reserved, 0u);
    // The set's GUID takes 16 bytes and the four 32-bit fields after it another 16.
    EXPECT_EQ(r.headerLength, 32u);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.lengthQuery, e.form == Form::LengthQuery);
    if (e.form == Form::Write) {
      EXPECT_EQ(r.data, written);
    }
    // A read goes out with a zeroed block of the length that the query reported.
    if (e.form == Form::Read) {
      EXPECT_EQ(r.dataLength, e.dataLength);
      EXPECT_EQ(r.data, std::vector<std::uint8_t>(e.dataLength, 0));
    }
  }
}

enum class Operation { Set, Get, QueryLength };

// One call of one operation, with the device's state before it and everything observable after it.
// The rows use designated initializers, which must follow the order of these members, so a new
// member belongs where the rows can name it in order.
struct Case {
  const char* name;
  Operation op;
  sim::Answers answers;
  // -1 is unlearned, 0 the primary set and 1 the alternate set. Only -1 permits a repeat on the
  // other set.
  std::int32_t variantBefore;
  // A fault without Nth strikes the first matching request; Nth(2) lets one pass and strikes the
  // second. In GetLargestControlLength, for example, the query reports 0xFFFF but the read after
  // it still delivers its real 4 bytes.
  std::vector<sim::Fault> faults = {};
  std::vector<Sent> sent;
  // Any answer other than "set not found" settles the set, even a failure: an unlearned device
  // whose primary set answers kFail ends at 0. If both sets are not found, the value stays -1 and
  // the next operation tries both again.
  std::int32_t variantAfter;
  // XuSet and XuGet give 1 for success and 0 for failure. XuQueryLength gives 1 in all of these
  // rows, even when its request failed, and the failure shows only as a length of 0.
  int result;
  std::uint32_t length = kUntouched;  // the caller's length afterwards
  std::vector<std::uint8_t> buffer = {0xEE, 0xEE, 0xEE, 0xEE};  // XuGet: the caller's buffer afterwards
  const char* console = "";
  std::uint32_t controlLength = 4;  // of the control the operation addresses
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The command byte, the address 0xB03D with its low byte first, and the value 0x22.
const std::vector<std::uint8_t> kWritten = {0x20, 0x3D, 0xB0, 0x22};
const std::vector<std::uint8_t> kRead = {0x00, 0x07, 0x81, 0x5A};  // the window on 0x8107, which holds 0x5A

// Short names that keep each expected sequence in the table on one or two lines.
const Form W = Form::Write, Q = Form::LengthQuery, R = Form::Read;

// A full walk through GetAlternateOnly: the query to the primary set is not found, the same query
// to the alternate set answers kMoreData with 4, the set is learned as 1, and the read goes there
// with a block of 4. When both sets refuse, the read falls back to the primary set. XuQueryLength
// passes on a count only with kMoreData, so a count of 7 reported with success still gives 0.
// XuGet holds the delivered count against the caller's four bytes, so a block of 0xFFFF that
// delivers 4 succeeds, while a control of 5 bytes is refused with nothing copied.
const Case kCases[] = {
    // XuSet (control 4, a write of 0x22 to 0xB03D).
    {.name = "SetPrimary", .op = Operation::Set, .answers = sim::Answers::Primary, .variantBefore = -1,
     .sent = {P(W, kOk)}, .variantAfter = 0, .result = 1},
    {.name = "SetAlternateOnly", .op = Operation::Set, .answers = sim::Answers::Alternate, .variantBefore = -1,
     .sent = {P(W, kSetNotFound), A(W, kOk)}, .variantAfter = 1, .result = 1},
    {.name = "SetNeitherSet", .op = Operation::Set, .answers = sim::Answers::Neither, .variantBefore = -1,
     .sent = {P(W, kSetNotFound), A(W, kSetNotFound)}, .variantAfter = -1, .result = 0},
    {.name = "SetOtherFailureFirst", .op = Operation::Set, .answers = sim::Answers::Primary, .variantBefore = -1,
     .faults = {sim::Fail(sim::Op::KsProperty).Answering(kFail)}, .sent = {P(W, kFail)}, .variantAfter = 0,
     .result = 0},
    {.name = "SetRepeatFailsOtherwise", .op = Operation::Set, .answers = sim::Answers::Alternate,
     .variantBefore = -1, .faults = {sim::Fail(sim::Op::KsProperty).Nth(2).Answering(kFail)},
     .sent = {P(W, kSetNotFound), A(W, kFail)}, .variantAfter = 1, .result = 0},
    {.name = "SetLearnedPrimaryNeverRepeats", .op = Operation::Set, .answers = sim::Answers::Alternate,
     .variantBefore = 0, .sent = {P(W, kSetNotFound)}, .variantAfter = 0, .result = 0},
    {.name = "SetLearnedAlternate", .op = Operation::Set, .answers = sim::Answers::Alternate, .variantBefore = 1,
     .sent = {A(W, kOk)}, .variantAfter = 1, .result = 1},
    {.name = "SetLearnedAlternateNeverRepeats", .op = Operation::Set, .answers = sim::Answers::Primary,
     .variantBefore = 1, .sent = {A(W, kSetNotFound)}, .variantAfter = 1, .result = 0},

    // XuGet (control 4, after a read command for 0x8107).
    {.name = "GetPrimary", .op = Operation::Get, .answers = sim::Answers::Primary, .variantBefore = -1,
     .sent = {P(Q, kMoreData), P(R, kOk, 4)}, .variantAfter = 0, .result = 1, .length = 4, .buffer = kRead},
    {.name = "GetAlternateOnly", .op = Operation::Get, .answers = sim::Answers::Alternate, .variantBefore = -1,
     .sent = {P(Q, kSetNotFound), A(Q, kMoreData), A(R, kOk, 4)}, .variantAfter = 1, .result = 1, .length = 4,
     .buffer = kRead},
    {.name = "GetLearnedAlternate", .op = Operation::Get, .answers = sim::Answers::Alternate, .variantBefore = 1,
     .sent = {A(Q, kMoreData), A(R, kOk, 4)}, .variantAfter = 1, .result = 1, .length = 4, .buffer = kRead},
    // Both sets refuse: no ERROR_MORE_DATA test, the read goes out with the count the last query left.
    {.name = "GetNeitherSet", .op = Operation::Get, .answers = sim::Answers::Neither, .variantBefore = -1,
     .sent = {P(Q, kSetNotFound), A(Q, kSetNotFound), P(R, kSetNotFound, 0)}, .variantAfter = -1, .result = 0},
    {.name = "GetNeitherSetReadsWithTheLastCount", .op = Operation::Get, .answers = sim::Answers::Neither,
     .variantBefore = -1, .faults = {sim::ReportBytes(sim::RequestKind::Any, 3).Nth(2)},
     .sent = {P(Q, kSetNotFound), A(Q, kSetNotFound), P(R, kSetNotFound, 3)}, .variantAfter = -1, .result = 0},
    // The block of that path may be empty; a count delivered into it copies nothing.
    {.name = "GetNeitherSetReadDeliversMoreThanTheBlock", .op = Operation::Get, .answers = sim::Answers::Neither,
     .variantBefore = -1, .faults = {sim::Fail(sim::Op::KsProperty).Nth(3).Answering(kOk).Reporting(4)},
     .sent = {P(Q, kSetNotFound), A(Q, kSetNotFound), P(R, kOk, 0)}, .variantAfter = -1, .result = 1, .length = 0},
    {.name = "GetOtherFailureFirst", .op = Operation::Get, .answers = sim::Answers::Primary, .variantBefore = -1,
     .faults = {sim::Fail(sim::Op::KsProperty).Answering(kFail)}, .sent = {P(Q, kFail)}, .variantAfter = 0,
     .result = 0},
    {.name = "GetRepeatFailsOtherwise", .op = Operation::Get, .answers = sim::Answers::Alternate,
     .variantBefore = -1, .faults = {sim::Fail(sim::Op::KsProperty).Nth(2).Answering(kFail)},
     .sent = {P(Q, kSetNotFound), A(Q, kFail)}, .variantAfter = 1, .result = 0},
    {.name = "GetLearnedPrimaryNeverRepeats", .op = Operation::Get, .answers = sim::Answers::Alternate,
     .variantBefore = 0, .sent = {P(Q, kSetNotFound)}, .variantAfter = 0, .result = 0},
    {.name = "GetLengthQueryAnswersSuccess", .op = Operation::Get, .answers = sim::Answers::Primary,
     .variantBefore = 0, .faults = {sim::Fail(sim::Op::KsProperty).Answering(kOk)}, .sent = {P(Q, kOk)},
     .variantAfter = 0, .result = 0},
    {.name = "GetDataRequestFails", .op = Operation::Get, .answers = sim::Answers::Primary, .variantBefore = 0,
     .faults = {sim::Fail(sim::Op::KsProperty).Nth(2).Answering(kFail)}, .sent = {P(Q, kMoreData), P(R, kFail, 4)},
     .variantAfter = 0, .result = 0},
    {.name = "GetFiveByteControl", .op = Operation::Get, .answers = sim::Answers::Primary, .variantBefore = 0,
     .sent = {P(Q, kMoreData), P(R, kOk, 5)}, .variantAfter = 0, .result = 0, .length = kUntouched,
     .buffer = {0xEE, 0xEE, 0xEE, 0xEE}, .console = "Buffer Size is too small !\n", .controlLength = 5},
    {.name = "GetShorterControl", .op = Operation::Get, .answers = sim::Answers::Primary, .variantBefore = 0,
     .sent = {P(Q, kMoreData), P(R, kOk, 2)}, .variantAfter = 0, .result = 1, .length = 2,
     .buffer = {0x00, 0x07, 0xEE, 0xEE}, .console = "", .controlLength = 2},
    // A delivered count above the block's length: no more than the block is copied.
    {.name = "GetDeliveredMoreThanTheBlock", .op = Operation::Get, .answers = sim::Answers::Primary,
     .variantBefore = 0, .faults = {sim::ReportBytes(sim::RequestKind::Any, 4).Nth(2)},
     .sent = {P(Q, kMoreData), P(R, kOk, 2)}, .variantAfter = 0, .result = 1, .length = 2,
     .buffer = {0x00, 0x07, 0xEE, 0xEE}, .console = "", .controlLength = 2},
    // A UVC control length is 16 bits: a larger count is a block that cannot be had.
    {.name = "GetLargestControlLength", .op = Operation::Get, .answers = sim::Answers::Primary, .variantBefore = 0,
     .faults = {sim::ReportBytes(sim::RequestKind::Any, 0xFFFF)}, .sent = {P(Q, kMoreData), P(R, kOk, 0xFFFF)},
     .variantAfter = 0, .result = 1, .length = 4, .buffer = kRead},
    {.name = "GetHugeCountSendsNothingFurther", .op = Operation::Get, .answers = sim::Answers::Primary,
     .variantBefore = 0, .faults = {sim::ReportBytes(sim::RequestKind::Any, 0x10000)}, .sent = {P(Q, kMoreData)},
     .variantAfter = 0, .result = 0},
    {.name = "GetLargestCountSendsNothingFurther", .op = Operation::Get, .answers = sim::Answers::Primary,
     .variantBefore = 0, .faults = {sim::ReportBytes(sim::RequestKind::Any, 0xFFFFFFFF)}, .sent = {P(Q, kMoreData)},
     .variantAfter = 0, .result = 0},

    // XuQueryLength (control 24).
    {.name = "QueryPrimary", .op = Operation::QueryLength, .answers = sim::Answers::Primary, .variantBefore = -1,
     .sent = {P(Q, kMoreData)}, .variantAfter = 0, .result = 1, .length = 4},
    {.name = "QueryAlternateOnly", .op = Operation::QueryLength, .answers = sim::Answers::Alternate,
     .variantBefore = -1, .sent = {P(Q, kSetNotFound), A(Q, kMoreData)}, .variantAfter = 1, .result = 1, .length = 4},
    {.name = "QueryNeitherSet", .op = Operation::QueryLength, .answers = sim::Answers::Neither, .variantBefore = -1,
     .sent = {P(Q, kSetNotFound), A(Q, kSetNotFound)}, .variantAfter = -1, .result = 1, .length = 0},
    {.name = "QueryOtherFailureFirst", .op = Operation::QueryLength, .answers = sim::Answers::Primary,
     .variantBefore = -1, .faults = {sim::Fail(sim::Op::KsProperty).Answering(kFail).Reporting(4)},
     .sent = {P(Q, kFail)}, .variantAfter = 0, .result = 1, .length = 0},
    {.name = "QueryRepeatFailsOtherwise", .op = Operation::QueryLength, .answers = sim::Answers::Alternate,
     .variantBefore = -1, .faults = {sim::Fail(sim::Op::KsProperty).Nth(2).Answering(kFail)},
     .sent = {P(Q, kSetNotFound), A(Q, kFail)}, .variantAfter = 1, .result = 1, .length = 0},
    {.name = "QueryLearnedPrimaryNeverRepeats", .op = Operation::QueryLength, .answers = sim::Answers::Alternate,
     .variantBefore = 0, .sent = {P(Q, kSetNotFound)}, .variantAfter = 0, .result = 1, .length = 0},
    {.name = "QueryAnsweredWithSuccess", .op = Operation::QueryLength, .answers = sim::Answers::Primary,
     .variantBefore = 0, .faults = {sim::Fail(sim::Op::KsProperty).Answering(kOk).Reporting(7)}, .sent = {P(Q, kOk)},
     .variantAfter = 0, .result = 1, .length = 0},
    {.name = "QueryControlOfLengthZero", .op = Operation::QueryLength, .answers = sim::Answers::Primary,
     .variantBefore = 0, .sent = {P(Q, kMoreData)}, .variantAfter = 0, .result = 1, .length = 0,
     .buffer = {0xEE, 0xEE, 0xEE, 0xEE}, .console = "", .controlLength = 0},
    {.name = "QueryHugeCountReportedAsIs", .op = Operation::QueryLength, .answers = sim::Answers::Primary,
     .variantBefore = 0, .faults = {sim::ReportBytes(sim::RequestKind::Any, 0xFFFFFFFF)}, .sent = {P(Q, kMoreData)},
     .variantAfter = 0, .result = 1, .length = 0xFFFFFFFF},
};

// Each case gets its own simulator from SimTest, so a set learned in one case does not reach the
// next.
class Transport : public SimTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Transport, SendsLearnsAndAnswers) {
  const Case& c = GetParam();
  sim::Device& d = sim::AddDevice(sim::BridgeCamera(u"Cam", c.answers, kUnitNode));
  // The length query is tried on the block control and the other two on the register control,
  // whose window gives XuGet known bytes.
  std::uint32_t selector = c.op == Operation::QueryLength ? hl::XU_CTRL_BLOCK : hl::XU_CTRL_REG_ACCESS;
  // Overrides the length of just the control under test; the rows of 0, 2 and 5 bytes depend on
  // it.
  d.bridge.controlLength[selector] = c.controlLength;
  d.bridge.regs[0x8107] = 0x5A;
  // The window as a read command for 0x8107 would leave it, so that XuGet runs without a SET of
  // its own in the log. The last byte is 0 here; the 0x5A expected in kRead has to come from the
  // register.
  d.bridge.regWindow = {0x00, 0x07, 0x81, 0x00};
  AttachSim(0, c.variantBefore);
  // Injected after the attach and just before the call, so that Nth counts the operation's own
  // requests.
  for (const sim::Fault& f : c.faults) sim::Inject(f);

  // The 0xEE filling shows which bytes were written: a reply of 2 bytes must give 0x00, 0x07,
  // 0xEE, 0xEE.
  std::vector<std::uint8_t> buffer = {0xEE, 0xEE, 0xEE, 0xEE};
  std::vector<std::uint8_t> written = kWritten;
  // XuGet cannot be taking the buffer's size from here, because it refuses 5 bytes even with this
  // huge value on entry.
  std::uint32_t length = kUntouched;
  // Only the operation itself runs under the capture, so the text compared is the library's own.
  testing::internal::CaptureStdout();
  int result = 0;
  switch (c.op) {
    case Operation::Set: result = hl::XuSet(selector, written.data(), 4); break;
    case Operation::Get: result = hl::XuGet(selector, buffer.data(), &length); break;
    case Operation::QueryLength: result = hl::XuQueryLength(selector, &length); break;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);

  EXPECT_EQ(result, c.result);
  // The learned set is checked even when the operation failed, since a failure can settle it too.
  EXPECT_EQ(hl::AttachState.xuVariant, c.variantAfter);
  ExpectSent(c.sent, selector, kWritten);
  if (c.op == Operation::Set) {
    EXPECT_EQ(written, kWritten);  // the caller's bytes are not changed
    // The device must hold the new value exactly when XuSet reported success; a refused or failed
    // write leaves the register at 0.
    EXPECT_EQ(d.bridge.regs[0xB03D], c.result == 1 ? 0x22 : 0x00);
  } else {
    EXPECT_EQ(length, c.length);
    // For a length query this checks that the buffer, which the call never receives, still has its
    // filling.
    EXPECT_EQ(buffer, c.buffer);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Transport, ::testing::ValuesIn(kCases),
                         CaseName());

class TransportEdges : public SimTest {};

// The header as bytes: set GUID in the Windows field layout, then Id, Flags, NodeId, Reserved,
// each little-endian.
TEST_F(TransportEdges, HeaderBytesAreLittleEndianOnEveryBuild) {
  // Both sets are spelled out as plain bytes, so the comparison does not depend on the byte order
  // or structure layout of the machine that runs the test.
  const std::uint8_t primary[16] = {0x5D, 0xC7, 0x17, 0xA9, 0x19, 0x41, 0xDA, 0x11,
                                    0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C};
  const std::uint8_t alternate[16] = {0xE3, 0xDE, 0xAE, 0xBB, 0xC2, 0xEC, 0x4D, 0x42,
                                      0x80, 0x2C, 0x72, 0xF2, 0xEB, 0x3D, 0xFB, 0x57};
  struct Row {
    std::int32_t variant;
    const std::uint8_t* set;
  };
  for (Row row : {Row{0, primary}, Row{1, alternate}}) {
    SCOPED_TRACE(row.variant);
    // Each row starts over with a newly installed simulator, one device and one attach, so the two
    // calls counted below are its own.
    sim::Install();
    // The node 0x102 has two different nonzero bytes, so a wrong byte order would show; a node
    // such as 2 would test only one of them.
    sim::AddDevice(sim::BridgeCamera(u"Cam", row.variant == 0 ? sim::Answers::Primary : sim::Answers::Alternate, 0x102));
    AttachSim(0, row.variant);
    const std::uint8_t block[4] = {0x20, 0x3D, 0xB0, 0x22};
    // One write and one length query are enough to cover both values of the flags field and two
    // different selectors.
    ASSERT_EQ(hl::XuSet(0x04, block, 4), 1);
    std::uint32_t length = 0;
    ASSERT_EQ(hl::XuQueryLength(0x18, &length), 1);
    ASSERT_EQ(length, 4u);

    // The raw calls are used here because they keep the header as bytes, while the other tests
    // compare its separate fields.
    std::vector<sim::Call> calls = sim::CallsOf(sim::Op::KsProperty);
    ASSERT_EQ(calls.size(), 2u);
    // The 16 bytes after the GUID, for the write and then the query. The flags 0x10000002 become
    // 0x02, 0, 0, 0x10, and the node 0x102 becomes 0x02, 0x01, 0, 0.
    const std::uint8_t tails[2][16] = {{0x04, 0, 0, 0, 0x02, 0, 0, 0x10, 0x02, 0x01, 0, 0, 0, 0, 0, 0},
                                       {0x18, 0, 0, 0, 0x01, 0, 0, 0x10, 0x02, 0x01, 0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 2; ++i) {
      std::vector<std::uint8_t> expected(row.set, row.set + 16);
      expected.insert(expected.end(), tails[i], tails[i] + 16);
      EXPECT_EQ(std::vector<std::uint8_t>(calls[i].header.begin(), calls[i].header.end()), expected);
      EXPECT_EQ(calls[i].headerLength, 32u);
    }
  }
}

// The block that goes out is a copy of the caller's bytes, of the caller's length.
TEST_F(TransportEdges, SetSendsACopyOfTheCallersBytes) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera());
  AttachSim();
  std::vector<std::uint8_t> bytes(33);
  // The values run from 0xA0 to 0xC0 without wrapping, so every byte is different and a shifted,
  // swapped or cut block cannot compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Kept apart from the buffer that is passed in, so that a change to the caller's bytes would be
  // noticed.
  const std::vector<std::uint8_t> before = bytes;
  EXPECT_EQ(hl::XuSet(23, bytes.data(), 33), 1);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].data, before);
  EXPECT_EQ(Requests()[0].dataLength, 33u);
  // Checks the block at the receiving end as well, not only in the request log.
  EXPECT_EQ(d.bridge.lastBlock[23], before);
  EXPECT_EQ(bytes, before);
}

// Detached: XuSet and XuGet send nothing (XuGet says so on the console); XuQueryLength does not
// look at attached.
TEST_F(TransportEdges, DetachedSetAndGetSendNothing) {
  sim::AddDevice(sim::BridgeCamera());
  AttachSim();
  // Comes after the attach, so the control object and a learned set are in place and being
  // detached is the only reason to send nothing.
  state::Detached();
  const std::uint8_t block[4] = {0x20, 0x3D, 0xB0, 0x22};
  std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  std::uint32_t length = kUntouched;

  // Each call has its own capture, which shows that the console line comes from XuGet and that
  // XuSet fails silently.
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::XuSet(4, block, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(hl::XuGet(4, buffer, &length), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can not fine device !\n");
  EXPECT_TRUE(Requests().empty());
  // A refused XuGet writes neither the length nor the buffer, so a caller that ignores the result
  // is left with its old contents.
  EXPECT_EQ(length, kUntouched);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(buffer[3], 0xEE);

  testing::internal::CaptureStdout();
  // The same state that stopped the other two calls lets this one through: it sends its request
  // and gets the real length of 4.
  EXPECT_EQ(hl::XuQueryLength(24, &length), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(TransportEdges, QueryLengthWithoutAPlaceSendsNothing) {
  sim::AddDevice(sim::BridgeCamera());
  AttachSim(0, hl::XU_VARIANT_UNLEARNED);
  // A null place gives E_POINTER, which is neither the 1 nor the 0 of the other outcomes. As an
  // int it is negative, hence the cast.
  EXPECT_EQ(hl::XuQueryLength(24, nullptr), static_cast<int>(0x80004003u));
  EXPECT_TRUE(Requests().empty());
  // The pointer is rejected before the set is tried, so the call teaches nothing about the device.
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_UNLEARNED);
}

// Once learned, every later request of every operation goes to the alternate set at first try.
TEST_F(TransportEdges, AlternateSetLearnedOnceServesEveryLaterRequest) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera(u"Cam", sim::Answers::Alternate));
  AttachSim(0, hl::XU_VARIANT_UNLEARNED);
  // A read command for 0x8107, so that the XuGet after it finds 0x5A in the window's last byte.
  const std::uint8_t block[4] = {0x00, 0x07, 0x81, 0x00};
  d.bridge.regs[0x8107] = 0x5A;
  std::uint8_t buffer[4] = {};
  std::uint32_t length = 0;
  // This first call pays for the learning with two requests; the later calls need no repeat.
  EXPECT_EQ(hl::XuSet(4, block, 4), 1);
  EXPECT_EQ(hl::XuGet(4, buffer, &length), 1);
  EXPECT_EQ(hl::XuQueryLength(24, &length), 1);
  std::vector<Set> sets;
  for (const Request& r : Requests()) sets.push_back(r.set);
  // Two entries for the SET, refused and then repeated, two for the query and read of XuGet, and
  // one for XuQueryLength.
  EXPECT_EQ(sets, (std::vector<Set>{Set::Primary, Set::Alternate, Set::Alternate, Set::Alternate, Set::Alternate}));
  EXPECT_EQ(buffer[3], 0x5A);
}

// Blocks up to the longest control of the bridge (36 bytes) stay off the heap; a longer one is
// allocated, and when that fails nothing is sent.
TEST_F(TransportEdges, LongerBlockThatCannotBeHadSendsNothing) {
  sim::Device& d = sim::AddDevice(sim::BridgeCamera());
  // One byte over the 36 that need no allocation, and the control is lengthened to match so that
  // the block's size is no reason to refuse it.
  d.bridge.controlLength[23] = 37;
  AttachSim();
  // Built before the allocation fault is armed, so that the failure strikes inside XuSet and not
  // in the test's own vector.
  std::vector<std::uint8_t> bytes(37, 0xA5);
  FailAllocation(1);
  EXPECT_EQ(hl::XuSet(23, bytes.data(), 37), 0);
  // Disarmed before Requests() is called, because the test's own vectors need the heap too.
  FailAllocation(0);
  EXPECT_TRUE(Requests().empty());
  // The identical call now succeeds, which shows that the failed allocation alone caused the
  // earlier 0 and that it left nothing behind to block a later write.
  EXPECT_EQ(hl::XuSet(23, bytes.data(), 37), 1);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].data, bytes);
}

}  // namespace
}  // namespace hltest
