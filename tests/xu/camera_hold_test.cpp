// The camera's lock around each operation on the simulated camera: where it is taken and given
// back relative to the requests, which path and wait it is asked with, and what the operation
// does when another program kept the camera, when the lock was taken over from a program that
// ended and when it could not be had at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "devices/devices.h"
#include "support/attach_sim.h"
#include "support/devices_fixture.h"
#include "support/requests.h"
#include "support/test_files.h"
#include "support/wire.h"
#include "xu/camera_hold.h"
#include "xu/registers.h"
#include "xu/transport.h"

namespace hltest {
namespace {

using Strings = std::vector<std::string>;

// The calls from `from` on in short: "lock K3 unlock", requests counted in a run, other calls
// by name.
std::string Shape(std::size_t from = 0) {
  const auto& calls = sim::TheWorld().calls;
  std::string shape;
  int requests = 0;
  const auto flush = [&] {
    if (requests > 0) shape += (shape.empty() ? "K" : " K") + std::to_string(requests);
    requests = 0;
  };
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].op == sim::Op::KsProperty) {
      ++requests;
      continue;
    }
    flush();
    const std::string word = calls[i].op == sim::Op::LockCamera     ? "lock"
                             : calls[i].op == sim::Op::UnlockCamera ? "unlock"
                                                                    : sim::OpName(calls[i].op);
    shape += (shape.empty() ? "" : " ") + word;
  }
  flush();
  return shape;
}

class CameraHoldTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    device_ = &sim::AddDevice(sim::BridgeCamera());
    AttachSim();
  }
  sim::Bridge& Bridge() { return device_->bridge; }
  // An empty world and library, the log open again.
  void Fresh() {
    sim::EmptyWorld();
    ResetLibrary();
    std::remove(logPath_.c_str());
    hl::LOG_Init(logPath_.c_str());
  }
  // The log and the call log emptied, the faults gone.
  void ClearLogs() {
    sim::TheWorld().calls.clear();
    sim::TheWorld().faults.clear();
    hl::LOG_UNInit();
    std::remove(logPath_.c_str());
    hl::LOG_Init(logPath_.c_str());
  }
  sim::Device* device_ = nullptr;
};

struct OperationCase {
  const char* name;
  std::function<void()> run;
  const char* shape;
};
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

// Every operation of more than one request is one hold, however many holds it is built of;
// one request alone goes out unheld.
const OperationCase kOperations[] = {
    {"RegRead", [] { hl::RegReadValue(0x8107); }, "lock K3 unlock"},
    {"RegWrite", [] { hl::RegWrite(0xB03D, 0x22); }, "K1"},
    {"XuGet", [] { std::uint8_t b[4]; std::uint32_t n = 0; hl::XuGet(7, b, &n); }, "lock K2 unlock"},
    {"RegUpdateBits", [] { hl::RegUpdateBits(0xB066, 0x01, true); }, "lock K4 unlock"},
    {"GetSnapLevel", [] { hl::GetSnapLevel(); }, "lock K4 unlock"},
    {"GetGPIOStatus", [] { hl::GetGPIOStatus(); }, "lock K4 unlock"},
    {"SetGPIO9Level", [] { hl::SetGPIO9Level(1); }, "K1"},
    {"SetOV5640AFMode", [] { hl::SetOV5640AFMode(1); }, "lock K36 unlock"},
    {"SetOV5640AFTrg", [] { hl::SetOV5640AFTrg(); }, "lock K9 unlock"},
    {"ClearLatchLow3", [] { hl::ClearLatchLow3(); }, "lock K4 unlock"},
    {"TakeSnapshotLatch", [] { std::uint8_t l = 0; hl::TakeSnapshotLatch(l); }, "lock K4 unlock"},
    {"TestBit5Or86E9", [] { hl::TestBit5Or86E9(); }, "lock K6 unlock"},
    {"CheckedLevelB03C", [] { hl::CheckedLevelB03C(1); }, "lock K4 unlock"},
    {"SensorI2cRead", [] { std::uint8_t a[2] = {0x0A, 0x30}, d[2]; hl::SensorI2cRead(2, a, 2, d); }, "lock K13 unlock"},
    {"SensorI2cReadWait", [] { std::uint8_t d[2]; hl::SensorI2cReadWait(0x300A, d, 2); }, "lock K17 unlock"},
    {"ProbeSensorA", [] { hl::ProbeSensorA(); }, "lock K23 unlock"},
    {"GatedRegWriteB", [] { hl::GatedRegWriteB(0xB03D, 0x20); }, "lock K24 unlock"},
    {"SeRead", [] { std::uint8_t v = 0; hl::SeRead(0xA0, 0x0123, v); }, "lock K4 Sleep K24 unlock"},
    {"SePrepare", [] { hl::SePrepare(); }, "lock K4 Sleep unlock"},
    {"MemReadA0", [] { std::uint8_t v = 0; hl::MemReadA0(0x0010, v); }, "lock K3 unlock"},
    {"MemWriteA0", [] { hl::MemWriteA0(0x0010, 0x55); }, "K1"},
    {"Mem90Bit3ThenB086To31", [] { hl::Mem90Bit3ThenB086To31(); }, "lock K5 unlock"},
    {"LevelB086WithMem90", [] { hl::LevelB086WithMem90(1); }, "lock K6 unlock"},
    {"GetChannel25", [] { std::int32_t l = 0; hl::GetChannel25(l); }, "lock K12 unlock"},
    {"ReadControl7", [] { std::uint8_t b[4]; hl::ReadControl7(b); }, "lock K2 unlock"},
};

class HeldOperation : public CameraHoldTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(HeldOperation, TakesTheLockBeforeItsFirstRequestAndGivesItBackAfterItsLast) {
  Bridge().regs[0x8107] = 0x05;
  GetParam().run();
  EXPECT_EQ(Shape(), GetParam().shape);
  for (const sim::Call& c : sim::CallsOf(sim::Op::LockCamera)) EXPECT_EQ(c.value, hl::kCameraLockWaitMs);
  EXPECT_EQ(sim::LocksHeld(), 0);
  EXPECT_EQ(sim::TheWorld().unlocksNotHeld, 0);
  EXPECT_TRUE(LogLines().empty());
}
INSTANTIATE_TEST_SUITE_P(CameraHold, HeldOperation, ::testing::ValuesIn(kOperations), CaseName());

// The block write on each path, its one-time setup within the same hold.
TEST_F(CameraHoldTest, ABlockWriteIsOneHoldOnEveryPath) {
  struct Path {
    std::int32_t kind;
    const char* shape;
  };
  for (const Path& path : {Path{hl::XU_KIND_BASIC, "lock K2 unlock"}, Path{hl::XU_KIND_SHORT_BLOCK, "lock K3 unlock"},
                           Path{hl::XU_KIND_LONG_BLOCK, "lock K3 unlock"}}) {
    ResetLibrary();
    AttachSim();
    hl::DevRecord record;
    record.xuKind = path.kind;
    ASSERT_EQ(hl::AppendDevRecord(record), 1);
    const std::uint8_t data[2] = {0x11, 0x22};
    hl::BlockWrite(0x0010, data, 2, 0);
    EXPECT_EQ(Shape(), path.shape) << path.kind;
    EXPECT_EQ(sim::LocksHeld(), 0);
  }
}

// The enumeration holds each device's probe on its own, and the attach that ends it; each lock
// is asked with the path of the device it is for, read from the bag that gave its name. A device
// whose probe failed keeps its path with its control.
TEST_F(CameraHoldTest, EachProbeAndAttachLocksItsOwnDeviceByItsPath) {
  Fresh();
  sim::AddDevice(sim::BridgeCamera(u"Camera A")).devicePath = u"\\\\?\\usb#vid_1d6b&pid_0102#a";
  SilentCamera().devicePath = u"\\\\?\\usb#silent";
  sim::AddDevice(sim::BridgeCamera(u"Camera B")).devicePath = u"\\\\?\\usb#vid_1d6b&pid_0102#b";
  sim::AddDevice(sim::BridgeCamera(u"No Path"));
  ASSERT_EQ(hl::GetQRXUVCDevCount(), 3);
  Strings locks;
  for (const sim::Call& c : sim::TheWorld().calls)
    if (c.op == sim::Op::LockCamera || c.op == sim::Op::UnlockCamera)
      locks.push_back((c.op == sim::Op::LockCamera ? "lock " + std::to_string(c.device) + " " + c.name
                                                   : "unlock " + std::to_string(c.device)));
  EXPECT_EQ(locks, (Strings{"lock 0 \\\\?\\usb#vid_1d6b&pid_0102#a", "unlock 0", "lock 1 \\\\?\\usb#silent", "unlock 1",
                            "lock 2 \\\\?\\usb#vid_1d6b&pid_0102#b", "unlock 2", "lock 3 ", "unlock 3",
                            "lock 0 \\\\?\\usb#vid_1d6b&pid_0102#a", "unlock 0"}));
  EXPECT_EQ(hl::DevList[1].devicePath, u"\\\\?\\usb#vid_1d6b&pid_0102#b");

  sim::TheWorld().calls.clear();
  EXPECT_EQ(hl::AttachUVCDeviceByIndex(1), 1);
  ASSERT_EQ(sim::CallsOf(sim::Op::LockCamera).size(), 1u);
  EXPECT_EQ(sim::CallsOf(sim::Op::LockCamera)[0].name, "\\\\?\\usb#vid_1d6b&pid_0102#b");

  // The silent camera alone: its control stays current, and its path with it.
  Fresh();
  SilentCamera().devicePath = u"silent path";
  ASSERT_EQ(hl::GetQRXUVCDevCount(), 0);
  sim::TheWorld().calls.clear();
  hl::GetSnapLevel();
  ASSERT_EQ(sim::CallsOf(sim::Op::LockCamera).size(), 1u);
  EXPECT_EQ(sim::CallsOf(sim::Op::LockCamera)[0].name, "silent path");
}

// Another program kept the camera for the whole wait: no request of the operation reaches the
// camera, each fails as a camera that did not answer, and the log says why once. The camera is
// asked again by the next operation.
TEST_F(CameraHoldTest, ARefusedHoldSendsNothingFailsAsASilentCameraAndSaysSoOnce) {
  struct Case {
    const char* name;
    std::function<int()> run;
    int refused, after;  // the results
    const char* shape;   // refused
  };
  const Case cases[] = {
      {"GetGPIOStatus", [] { return hl::GetGPIOStatus(); }, 0, 5, "lock"},
      {"GetSnapLevel", [] { return hl::GetSnapLevel(); }, 0, 1, "lock"},
      {"SetOV5640AFMode", [] { return hl::SetOV5640AFMode(2); }, 1, 1, "lock"},
      {"RegRead", [] { std::uint8_t v = 0x00; return hl::RegRead(0x8107, v) * 0x100 + v; }, 0, 0x105, "lock"},
      // A failed read of 0xB067 reads as 0x00, after which the preparation waits its millisecond.
      {"SeRead", [] { std::uint8_t v = 0x00; return hl::SeRead(0xA0, 0x0010, v); }, 0, 1, "lock Sleep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge().regs[0x8107] = 0x05;
    ClearLogs();
    const std::size_t transfers = Bridge().sensorTransfers.size();
    sim::Inject(sim::Fail(sim::Op::LockCamera).Answering(platform::HR_ERROR_SEM_TIMEOUT));
    EXPECT_EQ(c.run(), c.refused);
    EXPECT_EQ(Shape(), c.shape);
    EXPECT_EQ(Bridge().regs[0x8107], 0x05) << "the latches stay for the program that held the camera";
    EXPECT_EQ(Bridge().sensorTransfers.size(), transfers);
    EXPECT_EQ(LogLines(), (std::vector<LogLine>{{"camera_hold.cpp", "another program held the camera"}}));
    EXPECT_EQ(hl::CameraHoldState.refused, false) << "over with its operation";

    const std::size_t before = sim::TheWorld().calls.size();  // the fault counts the calls logged
    EXPECT_EQ(c.run(), c.after);
    const std::string again = Shape(before);
    EXPECT_EQ(again.rfind("lock K", 0), 0u) << again;
    EXPECT_EQ(again.substr(again.size() - 7), " unlock") << again;
    EXPECT_EQ(sim::LocksHeld(), 0);
  }
}

// The probe of a device that another program kept: it is passed over as a device that did not
// answer; the next device is probed.
TEST_F(CameraHoldTest, AProbeThatIsRefusedPassesTheDeviceOver) {
  Fresh();
  TwoBridgeCameras();
  sim::Inject(sim::Fail(sim::Op::LockCamera).Answering(platform::HR_ERROR_SEM_TIMEOUT));
  EXPECT_EQ(hl::GetQRXUVCDevCount(), 1);
  EXPECT_EQ(hl::DevList[0].name, u"Camera B");
  EXPECT_EQ(LogMessages(), (Strings{"another program held the camera", "no qrx"}));
  for (const Request& r : Requests()) EXPECT_EQ(r.node, 5u) << "nothing reached camera A";
  EXPECT_EQ(sim::LocksHeld(), 0);
}

// A lock taken over from a program that ended, and a lock that could not be had at all: the
// operation goes on and its requests go out; the log says which.
TEST_F(CameraHoldTest, ATakenOverOrMissingLockLetsTheOperationGoOnAndSaysSo) {
  struct Case {
    platform::Hresult answer;
    const char* shape;
    const char* line;
  };
  const Case cases[] = {
      {platform::HR_FALSE, "lock K4 unlock", "took the camera over from a program that ended"},
      {platform::HR_FAIL, "lock K4", "the camera could not be locked"},
      {platform::HR_ERROR_INVALID_PARAMETER, "lock K4", "the camera could not be locked"},
  };
  for (const Case& c : cases) {
    Bridge().regs[0x8107] = 0x05;
    ClearLogs();
    sim::Inject(sim::Fail(sim::Op::LockCamera).Answering(c.answer));
    EXPECT_EQ(hl::GetGPIOStatus(), 5) << c.line;
    EXPECT_EQ(Shape(), c.shape) << c.line;
    EXPECT_EQ(Wire(), (Strings{"S4 00 07 81 00", "Q4", "G4", "S4 20 07 81 00"})) << c.line;
    EXPECT_EQ(LogMessages(), (Strings{c.line}));
    EXPECT_EQ(sim::LocksHeld(), 0) << c.line;
    EXPECT_EQ(sim::TheWorld().unlocksNotHeld, 0) << c.line;
  }
}

// While nothing is attached nothing is locked, as nothing is sent.
TEST_F(CameraHoldTest, NothingIsLockedWhileDetached) {
  state::Detached();
  hl::GetGPIOStatus();
  hl::SetOV5640AFMode(1);
  std::uint8_t v = 0;
  hl::SeRead(0xA0, 0x0010, v);
  EXPECT_EQ(sim::CallsOf(sim::Op::LockCamera).size(), 0u);
  EXPECT_EQ(sim::CallsOf(sim::Op::KsProperty).size(), 0u);
}

}  // namespace
}  // namespace hltest
