// The latch register operations.
#include "camera/latch_ops.h"

#include "camera/register_ops.h"
#include "xu/registers.h"

namespace hl {
namespace {

// Reads, tests and clears bits of the latch register, each call making its own register accesses
// and keeping no state. The two take operations share one read-test-clear helper, while the tests
// leave the register as it was.
constexpr std::uint8_t LATCH_BIT1 = 0x02;
constexpr std::uint8_t LATCH_BIT5 = 0x20;
constexpr std::uint8_t LATCH_LOW3 = 0x07;

int Take(std::uint8_t bit, std::uint8_t& latched) {
  latched = 0;
  std::uint8_t value = 0x00;
  if (RegRead(REG_LATCH_STATUS, value) == 0) return 0;
  if ((value & bit) == 0) return 1;
  // Only the taken bit drops: with bit 0 taken, 0x05 is written back as 0x04, leaving the other
  // latch pending.
  int written = RegWrite(REG_LATCH_STATUS, static_cast<std::uint8_t>(value & ~bit));
  // Set whatever the write's outcome, so a 0 result with latched 1 means the clear failed, not the
  // read.
  latched = 1;
  return written;
}

}  // namespace

int ReadLatchStatus(std::uint8_t& value) { return RegRead(REG_LATCH_STATUS, value); }

int WriteLatchStatus(std::uint8_t value) { return RegWrite(REG_LATCH_STATUS, value); }

int ReadLatchLow3(std::uint8_t& value) {
  int result = RegRead(REG_LATCH_STATUS, value);
  value &= LATCH_LOW3;
  return result;
}

int ClearLatchLow3() {
  return RegWrite(REG_LATCH_STATUS, static_cast<std::uint8_t>(RegReadValue(REG_LATCH_STATUS) & ~LATCH_LOW3));
}

int TestLatchBit1(std::int32_t& isSet) {
  isSet = (RegReadValue(REG_LATCH_STATUS) & LATCH_BIT1) != 0 ? 1 : 0;
  return 1;
}

int TestGpioLatch() { return RegReadValue(REG_LATCH_STATUS) & LATCH_GPIO; }

int TakeSnapshotLatch(std::uint8_t& latched) { return Take(LATCH_SNAPSHOT, latched); }

int TakeGpioLatch(std::uint8_t& latched) { return Take(LATCH_GPIO, latched); }

int TestBit5Or86E9() {
  // 0x86E9 is read only when bit 5 is clear.
  if ((RegReadValue(REG_LATCH_STATUS) & LATCH_BIT5) != 0) return 1;
  return RegReadValue(REG_86E9) == 0x01 ? 1 : 0;
}

}  // namespace hl
