/*
 * Runs hl::BlockWrite and hl::XuRawSet against the simulated bridge and compares the requests that
 * went out, byte for byte, with the expected ones. BlockWrite picks its path from the xuKind of
 * the record at the current position, so a test lists a record with ListAs before it expects a
 * write to go through. The long and short paths make a setup once and note it in
 * AttachState.sensorPathReady, which carries over from call to call within a test. ClearLog
 * between steps drops earlier requests, so each comparison covers one call.
 */
#include "camera/camera.h"

#include <string>
#include <vector>

#include "support/bridge_fixture.h"
#include "devices/devices.h"
#include "support/requests.h"
#include "support/wire.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {
namespace {

// Builds a SET as Wire() prints it, for blocks too long to spell out: selector 24 with bytes 0x34,
// 0x12 gives "S24 34 12". Each byte takes a space and two digits, which with the terminator fills
// hex exactly.
std::string SetText(std::uint32_t selector, const std::vector<std::uint8_t>& bytes) {
  std::string text = "S" + std::to_string(selector);
  for (std::uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  return text;
}

// Works on its own copy. A list longer than length would be cut, not refused.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes, std::size_t length) {
  bytes.resize(length, 0x00);
  return bytes;
}

// The fixture shares its name with the function under test, so the tests must write hl::BlockWrite
// to reach the function.
class BlockWrite : public BridgeOps {
 protected:
  // The attached device listed at position 0 with this kind.
  void ListAs(std::int32_t kind) {
    hl::DevRecord record;
    record.control = hl::AttachState.pIKsControl;
    record.xuKind = kind;
    // A failed assertion leaves only this helper; the test that called it goes on.
    ASSERT_EQ(hl::AppendDevRecord(record), 1);
    state::AtPosition(0);
    // A long block is 4 leading bytes plus up to 32 data bytes, so the simulated control 24 has to
    // take 36.
    if (kind == hl::XU_KIND_LONG_BLOCK) Bridge().controlLength[24] = 36;
  }
  // Holds exactly 32 bytes, the largest count a test expects to succeed; the count of 33 must be
  // refused before the data is read.
  const std::uint8_t data_[32] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                  0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                                  0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
};

TEST_F(BlockWrite, RefusesWithNothingSent) {
  EXPECT_EQ(hl::BlockWrite(0x10, data_, 1, 0), 0);  // no record at currentIndex
  ListAs(hl::XU_KIND_BASIC);
  EXPECT_EQ(hl::BlockWrite(0x10, data_, 33, 0), 0);
  state::AtPosition(1);
  EXPECT_EQ(hl::BlockWrite(0x10, data_, 1, 0), 0);
  // Without emptying the list, the next record would land at position 1 and position 0 would still
  // select the basic one.
  hl::ResetDevicesForTesting();
  ListAs(3);
  EXPECT_EQ(hl::BlockWrite(0x10, data_, 1, 0), 0);
  EXPECT_TRUE(Requests().empty());
}

// The position one past the end, where the list's storage still holds a record that was there:
// refused without reading it, in every build.
TEST_F(BlockWrite, RefusesThePositionPastTheEnd) {
  ListAs(hl::XU_KIND_BASIC);
  ListAs(hl::XU_KIND_BASIC);
  hl::DevList.pop_back();
  state::AtPosition(1);
  EXPECT_EQ(hl::BlockWrite(0x10, data_, 1, 0), 0);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(BlockWrite, BasicPathWritesByteBySerialMemory) {
  ListAs(hl::XU_KIND_BASIC);
  // A count of zero succeeds without a request on this path; the short path sends its blocks even
  // then.
  EXPECT_EQ(hl::BlockWrite(0x0010, data_, 0, 1), 1);
  EXPECT_TRUE(Requests().empty());

  EXPECT_EQ(hl::BlockWrite(0x0010, data_, 3, 1), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S5 A1 10 00 DE", "S5 A1 11 00 AD", "S5 A1 12 00 BE"}));
  EXPECT_EQ(Bridge().serialMemory[0x0012], 0xBE);
  // This path needs no setup, so it leaves the flag alone even when setupFlag is 1.
  EXPECT_EQ(hl::AttachState.sensorPathReady, 0);

  // The first failing byte ends it; the bytes before it stay written.
  ClearLog();
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(2));
  // The address wraps at 16 bits: 0xFFFF is followed by 0x0000. The second SET fails, so the third
  // byte is not sent.
  EXPECT_EQ(hl::BlockWrite(0xFFFF, data_, 3, 0), 0);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S5 A1 FF FF DE", "S5 A1 00 00 AD"}));
}

TEST_F(BlockWrite, LongPathSendsOne36ByteBlockAfterAOneTimeSetup) {
  ListAs(hl::XU_KIND_LONG_BLOCK);
  // Address 0x1234 goes low byte first, then the count 2, the two data bytes and zeros up to 36.
  const std::string block = SetText(24, Padded({0xA1, 0x34, 0x12, 0x02, 0xDE, 0xAD}, 36));
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 2, 1), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 20 0F 81 24", "S4 20 0E 81 04", "S4 20 67 B0 01", block}));
  EXPECT_EQ(hl::AttachState.sensorPathReady, 1);

  ClearLog();
  // The setup was made by the call before, so only the block goes out.
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 2, 1), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{block}));

  // A new attach clears the flag; without setupFlag 0x810E is left alone.
  ClearLog();
  state::SensorPathReady(false);
  EXPECT_EQ(hl::BlockWrite(0x0000, data_, 32, 0), 1);
  // 32 data bytes (0x20) after the 4 leading ones fill all 36, so there is no padding.
  std::vector<std::uint8_t> full = {0xA1, 0x00, 0x00, 0x20};
  full.insert(full.end(), data_, data_ + 32);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 20 0F 81 24", "S4 20 67 B0 01", SetText(24, full)}));

  ClearLog();
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(24));
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 2, 1), 0);
}

TEST_F(BlockWrite, LongPathSetupIsMadeEvenWhenItsWritesFail) {
  ListAs(hl::XU_KIND_LONG_BLOCK);
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(4));
  // Nth counts only the requests that match the selector, so the two injections hit the first and
  // second of the three setup writes.
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Nth(2).OnSelector(4));
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 2, 1), 1);
  // The flag is set although two writes failed, so a later call would not repeat the setup.
  EXPECT_EQ(hl::AttachState.sensorPathReady, 1);
  // Three setup writes and the block; failed requests are logged too.
  EXPECT_EQ(Sets().size(), 4u);
}

TEST_F(BlockWrite, ShortPathSendsItsBlocks) {
  ListAs(hl::XU_KIND_SHORT_BLOCK);
  // The data travels on control 23 as 0x20 and 32 bytes; the address follows on control 24.
  const std::string data23 = SetText(23, Padded({0x20, 0xDE, 0xAD, 0xBE}, 33));
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 3, 0), 1);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"S4 20 1E 81 21", data23, "S24 34 12 00 20"}));
  EXPECT_EQ(Bridge().regs[0x811E], 0x21);
  EXPECT_EQ(hl::AttachState.sensorPathReady, 1);

  ClearLog();
  EXPECT_EQ(hl::BlockWrite(0x0102, data_, 0, 1), 1);
  // These blocks have the same 0x20 bytes as for a count of 3, so the count does not show in what
  // is sent.
  EXPECT_EQ(Wire(), (std::vector<std::string>{SetText(23, Padded({0x20}, 33)), "S24 02 01 00 20"}));
}

TEST_F(BlockWrite, ShortPathHandsOnTheControl23Status) {
  ListAs(hl::XU_KIND_SHORT_BLOCK);
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(23));
  // The result can be a nonzero failure status, so a caller has to compare with 1 rather than test
  // for nonzero.
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 3, 0), platform::HR_FAIL);
  EXPECT_EQ(Sets().size(), 2u);  // no control-24 request

  ClearLog();
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(24));
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 3, 0), 0);

  // With no control reference at all, nothing is sent and the raw SET's E_POINTER comes back.
  ClearLog();
  state::WithoutControl();
  // Clearing the flag makes the call go through the setup again, which marks the path ready even
  // though nothing could be sent.
  state::SensorPathReady(false);
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 3, 0), static_cast<std::int32_t>(0x80004003));
  EXPECT_EQ(hl::AttachState.sensorPathReady, 1);
  EXPECT_TRUE(sim::TheWorld().calls.empty());
}

// The raw SET does not look at the attached flag: only the control reference counts.
TEST_F(BlockWrite, RawPathsIgnoreTheAttachedFlag) {
  ListAs(hl::XU_KIND_SHORT_BLOCK);
  state::Detached();
  EXPECT_EQ(hl::BlockWrite(0x1234, data_, 3, 0), 1);
  // The setup write and both blocks go out, so the setup does not look at the attached flag
  // either.
  EXPECT_EQ(Sets().size(), 3u);
}

class RawSet : public BridgeOps {};

TEST_F(RawSet, SendsTheBytesWithASetHeader) {
  std::uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
  // Success is status 0 here, not the 1 that BlockWrite returns.
  EXPECT_EQ(hl::XuRawSet(24, 4, bytes), 0);
  std::vector<Request> r = Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].set, Set::Primary);
  EXPECT_EQ(r[0].selector, 24u);
  EXPECT_EQ(r[0].flags, 0x10000002u);
  EXPECT_EQ(r[0].node, 2u);
  EXPECT_EQ(r[0].reserved, 0u);
  EXPECT_EQ(r[0].headerLength, 32u);
  EXPECT_EQ(r[0].data, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
}

TEST_F(RawSet, ReturnsTheStatusAsItStands) {
  std::uint8_t bytes[4] = {};
  sim::Inject(sim::FailRequest(sim::RequestKind::Set).Answering(platform::HR_ERROR_NOT_FOUND));
  EXPECT_EQ(hl::XuRawSet(24, 4, bytes), platform::HR_ERROR_NOT_FOUND);
  EXPECT_EQ(hl::XuRawSet(99, 4, bytes), platform::HR_ERROR_NOT_FOUND);  // no such control
}

TEST_F(RawSet, LearnsThePropertySetLikeXuSet) {
  sim::TheWorld().devices[0].answers = sim::Answers::Alternate;
  // With no variant learned, the primary set is tried first; its set-not-found status makes the
  // call resend the same bytes to the alternate set and remember that one.
  state::Learned(hl::XU_VARIANT_UNLEARNED);
  std::uint8_t bytes[4] = {0x20, 0x00, 0x90, 0x01};
  EXPECT_EQ(hl::XuRawSet(4, 4, bytes), 0);
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_ALTERNATE);
  std::vector<Request> r = Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].set, Set::Primary);
  EXPECT_EQ(r[0].status, platform::HR_ERROR_SET_NOT_FOUND);
  EXPECT_EQ(r[1].set, Set::Alternate);
  EXPECT_EQ(r[1].data, r[0].data);

  // Learned: the next request goes to the alternate set at once.
  ClearLog();
  EXPECT_EQ(hl::XuRawSet(4, 4, bytes), 0);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].set, Set::Alternate);
}

TEST_F(RawSet, WithoutAControlSendsAndLearnsNothing) {
  state::WithoutControl();
  state::Learned(hl::XU_VARIANT_UNLEARNED);
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(hl::XuRawSet(4, 4, bytes), platform::HR_POINTER);
  // A call that reaches no device says nothing about the property set, so the variant must stay
  // unlearned.
  EXPECT_EQ(hl::AttachState.xuVariant, hl::XU_VARIANT_UNLEARNED);
  EXPECT_TRUE(sim::TheWorld().calls.empty());
}

}  // namespace
}  // namespace hltest
