// Camera calls, name calls and log lines do not reach the heap: each runs through the exports on
// a camera of the answering table, so every allocation counted is the library's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "answering_table.h"
#include "harrowlensio.h"
#include "log/log.h"
#include "support/alloc_fault.h"
#include "support/sim_fixture.h"
#include "support/test_files.h"

namespace hltest {
namespace {

char gName[256];

struct Call {
  const char* name;
  std::uint8_t registers;  // what every register read answers
  bool logOpen;
  void (*run)();
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

void DebugLine() { hl::LogMessage(hl::LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "%s fails", "BindToObject"); }

const Call kCalls[] = {
    {"GetSnapLevel", 0x00, false, [] { GetSnapLevel(); }},
    {"GetSnapLevelLatched", 0x05, false, [] { GetSnapLevel(); }},
    {"GetGPIOStatus", 0x00, false, [] { GetGPIOStatus(); }},
    {"GetGPIOStatusLatched", 0x05, false, [] { GetGPIOStatus(); }},
    {"SetGPIO9LevelHigh", 0x00, false, [] { SetGPIO9Level(1); }},
    {"SetGPIO9LevelLow", 0x00, false, [] { SetGPIO9Level(0); }},
    {"SetOV5640AFModeOne", 0x00, false, [] { SetOV5640AFMode(1); }},
    // 0x40 in the I2C control register adds its write-back to every sensor write.
    {"SetOV5640AFModeTwoWithControlWriteBack", 0x40, false, [] { SetOV5640AFMode(2); }},
    {"SetOV5640AFTrg", 0x00, false, [] { SetOV5640AFTrg(); }},
    {"AttachUVCDeviceByIndex", 0x00, false, [] { AttachUVCDeviceByIndex(0); }},
    {"NameSize", 0x00, false, [] { GetDevFriendlyNameByIndex(0, nullptr, 0); }},
    {"NameCopy", 0x00, false, [] { GetDevFriendlyNameByIndex(0, gName, sizeof gName); }},
    {"NamePortIdPreparedThenDelivered", 0x00, false, [] {
       std::strcpy(gName, "PortID");
       GetDevFriendlyNameByIndex(0, gName, 7);
       GetDevFriendlyNameByIndex(0, gName, sizeof gName);
     }},
    {"LogLineWritten", 0x00, true, DebugLine},
    {"LogLineWithNoLogOpen", 0x00, false, DebugLine},
    {"LogLineFilteredByLevel", 0x00, true, [] {
       hl::LogSetLevel(hl::LOG_LEVEL_ERROR);
       DebugLine();
     }},
};

class NoHeap : public ::testing::TestWithParam<Call> {
 protected:
  void SetUp() override {
    ResetLibrary();
    answering::Install(1);
    ASSERT_EQ(GetQRXUVCDevCount(), 1);
  }
  void TearDown() override {
    ResetLibrary();
    platform::SetActive(nullptr);
    std::remove(logPath_.c_str());
  }
  std::string logPath_;
};

TEST_P(NoHeap, CallMakesNoAllocation) {
  const Call& c = GetParam();
  answering::SetRegisterValue(c.registers);
  if (c.logOpen) {
    logPath_ = UniqueTempPath("log");
    LOG_Init(logPath_.c_str());
  }
  const std::uint64_t requestsBefore = answering::Requests();
  const std::uint64_t before = AllocationCount();
  for (int i = 0; i < 3; ++i) c.run();
  EXPECT_EQ(AllocationCount() - before, 0u);
  // The camera calls really went out to the device.
  const std::string name = c.name;
  if (name.rfind("Name", 0) != 0 && name.rfind("Log", 0) != 0) {
    EXPECT_GT(answering::Requests(), requestsBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, NoHeap, ::testing::ValuesIn(kCalls), CaseName());

}  // namespace
}  // namespace hltest
