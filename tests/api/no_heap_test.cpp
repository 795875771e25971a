// Camera calls, name calls and log lines do not reach the heap: each runs through the exports on
// a simulated camera, and the world's own allocations (its sensor's register file, filled as it
// is written) are spared from the count, so that every allocation counted is the library's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "harrowlensio.h"
#include "log/log.h"
#include "platform/sim/sim.h"
#include "support/alloc_fault.h"
#include "support/sim_fixture.h"
#include "support/test_files.h"
#include "xu/registers.h"

namespace hltest {
namespace {

char gName[256];

struct Call {
  const char* name;
  std::uint8_t latches;     // REG_LATCH_STATUS before each call
  std::uint8_t i2cControl;  // REG_I2C_CONTROL before each call
  bool logOpen;
  void (*run)();
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

void DebugLine() { hl::LogMessage(hl::LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "%s fails", "BindToObject"); }

const Call kCalls[] = {
    {"GetSnapLevel", 0x00, 0x00, false, [] { GetSnapLevel(); }},
    {"GetSnapLevelLatched", 0x05, 0x00, false, [] { GetSnapLevel(); }},
    {"GetGPIOStatus", 0x00, 0x00, false, [] { GetGPIOStatus(); }},
    {"GetGPIOStatusLatched", 0x05, 0x00, false, [] { GetGPIOStatus(); }},
    {"SetGPIO9LevelHigh", 0x00, 0x00, false, [] { SetGPIO9Level(1); }},
    {"SetGPIO9LevelLow", 0x00, 0x00, false, [] { SetGPIO9Level(0); }},
    {"SetOV5640AFModeOne", 0x00, 0x00, false, [] { SetOV5640AFMode(1); }},
    // I2C_CONTROL_BIT6 adds the control's write-back to every sensor write.
    {"SetOV5640AFModeTwoWithControlWriteBack", 0x00, hl::I2C_CONTROL_BIT6, false, [] { SetOV5640AFMode(2); }},
    {"SetOV5640AFTrg", 0x00, 0x00, false, [] { SetOV5640AFTrg(); }},
    {"AttachUVCDeviceByIndex", 0x00, 0x00, false, [] { AttachUVCDeviceByIndex(0); }},
    {"NameSize", 0x00, 0x00, false, [] { GetDevFriendlyNameByIndex(0, nullptr, 0); }},
    {"NameCopy", 0x00, 0x00, false, [] { GetDevFriendlyNameByIndex(0, gName, sizeof gName); }},
    {"NamePortIdPreparedThenDelivered", 0x00, 0x00, false, [] {
       std::strcpy(gName, "PortID");
       GetDevFriendlyNameByIndex(0, gName, 7);
       GetDevFriendlyNameByIndex(0, gName, sizeof gName);
     }},
    {"LogLineWritten", 0x00, 0x00, true, DebugLine},
    {"LogLineWithNoLogOpen", 0x00, 0x00, false, DebugLine},
    {"LogLineFilteredByLevel", 0x00, 0x00, true, [] {
       hl::LogSetLevel(hl::LOG_LEVEL_ERROR);
       DebugLine();
     }},
};

class NoHeap : public ::testing::TestWithParam<Call> {
 protected:
  void SetUp() override {
    sim::Install(sim::CallLog::Off);
    SpareAllocationsWhere(sim::InsideWorld);
    ResetLibrary();
    bridge_ = &sim::AddDevice(sim::BridgeCamera()).bridge;
    ASSERT_EQ(GetQRXUVCDevCount(), 1);
  }
  void TearDown() override {
    ResetLibrary();
    SpareAllocationsWhere(nullptr);
    sim::Uninstall();
    std::remove(logPath_.c_str());
  }
  std::string logPath_;
  sim::Bridge* bridge_ = nullptr;
};

TEST_P(NoHeap, CallMakesNoAllocation) {
  const Call& c = GetParam();
  if (c.logOpen) {
    logPath_ = UniqueTempPath("log");
    LOG_Init(logPath_.c_str());
  }
  // A block no request of the library writes, to see that the calls reached the device.
  bridge_->regWindow = {0xEE, 0xEE, 0xEE, 0xEE};
  const std::uint64_t before = AllocationCount();
  for (int i = 0; i < 3; ++i) {
    bridge_->regs[hl::REG_LATCH_STATUS] = c.latches;
    bridge_->regs[hl::REG_I2C_CONTROL] = c.i2cControl;
    c.run();
  }
  EXPECT_EQ(AllocationCount() - before, 0u);
  const std::string name = c.name;
  if (name.rfind("Name", 0) != 0 && name.rfind("Log", 0) != 0) {
    EXPECT_NE(bridge_->regWindow, (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, NoHeap, ::testing::ValuesIn(kCalls), CaseName());

}  // namespace
}  // namespace hltest
