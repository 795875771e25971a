// The Linux backend's camera lock on the nodes of a test world (world.h: plain files, on which
// flock acts as on the driver's nodes): the seam's contract, another process holding the node opened
// through another path, a holder killed while holding, a forked child contending with its
// parent through the descriptor it inherited, and a wait that signals do not cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/contract_cases.h"
#include "platform/platform.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;
using platform::Hresult;
using platform::Object;
using Clock = std::chrono::steady_clock;

const platform::Table& Native() { return platform::NativeTable(); }

// Two cameras, whose capture nodes are video0 and video2.
std::unique_ptr<linux_world::World> gWorld;

// One camera bound through the table as the enumeration binds it: the position-th capture node.
struct Bound {
  Object* filter = nullptr;
  Object* control = nullptr;
  void Bind(int position) {
    ASSERT_EQ(gWorld->Bind(static_cast<std::size_t>(position), &filter), platform::HR_OK);
    ASSERT_EQ(Native().queryControl(filter, &control), platform::HR_OK);
  }
  void Release() {
    Native().release(control);
    Native().release(filter);
    control = filter = nullptr;
  }
};

class LinuxLock : public ::testing::Test {
 protected:
  void SetUp() override {
    linux_world::Camera second{.usb = "1-2", .number = "189:6", .nodes = {{2}, {3, linux_world::kMetadata}}};
    gWorld = std::make_unique<linux_world::World>(std::vector<linux_world::Camera>{{}, second});
    camera_.Bind(0);
  }
  void TearDown() override {
    camera_.Release();
    gWorld.reset();
  }
  Hresult Lock(std::uint32_t milliseconds) { return Native().lockCamera(camera_.control, u"/dev/video0", milliseconds); }
  void Unlock() { Native().unlockCamera(camera_.control); }

  Bound camera_;
};

// The other holder of the contract: another opening of the same node (or of the other camera's)
// in this process, whose lock is another holder's as another process's would be.
Bound gElsewhere;

TEST_F(LinuxLock, TheSeamsContract) {
  Bound other;
  other.Bind(1);
  contract::LockWorld world = {
      .control = camera_.control,
      .path = u"/dev/video0",
      .otherCamera = other.control,
      .otherPath = u"/dev/video2",
      .holdElsewhere =
          [](bool otherCamera) {
            gElsewhere.Bind(otherCamera ? 1 : 0);
            ASSERT_EQ(Native().lockCamera(gElsewhere.control, u"", 0), platform::HR_OK);
          },
      .releaseElsewhere = [] { Native().unlockCamera(gElsewhere.control); },
      .endElsewhere = [] { gElsewhere.Release(); },  // the node closed, as at a holder's death
      .closeElsewhere = [] { gElsewhere.Release(); },
      .afterEnded = platform::HR_OK,
  };
  contract::RunLockContract(Native(), world);
  other.Release();
}

// A pipe each way between the test and a child it forked.
struct Child {
  pid_t pid = -1;
  int toChild[2] = {-1, -1}, toParent[2] = {-1, -1};
  template <typename Body>
  void Start(Body body) {
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(body(*this));
  }
  void Say(char c, int fd) { ASSERT_EQ(write(fd, &c, 1), 1); }
  char Hear(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : '\0';
  }
  void TellChild(char c) { Say(c, toChild[1]); }
  char HearChild() { return Hear(toParent[0]); }
  void TellParent(char c) { Say(c, toParent[1]); }
  char HearParent() { return Hear(toChild[0]); }
  int Wait() {
    int status = -1;
    waitpid(pid, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
    return status;
  }
};

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

TEST_F(LinuxLock, AnotherProcessHoldingTheNodeThroughAnotherPathKeepsItForTheWholeWait) {
  const std::string link = gWorld->Path("dev/by-id-camera");
  fs::create_symlink(gWorld->Path("dev/video0"), link);
  Child child;
  child.Start([&](Child& self) {
    const int fd = open(link.c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
    self.TellParent('h');
    self.HearParent();
    return 0;
  });
  ASSERT_EQ(child.HearChild(), 'h');
  auto start = Clock::now();
  EXPECT_EQ(static_cast<std::uint32_t>(Lock(200)), static_cast<std::uint32_t>(platform::HR_ERROR_SEM_TIMEOUT));
  EXPECT_GE(MsSince(start), 199.0);
  child.TellChild('g');
  EXPECT_EQ(child.Wait(), 0);
  start = Clock::now();
  EXPECT_EQ(Lock(1000), platform::HR_OK);
  EXPECT_LT(MsSince(start), 100.0);
  Unlock();
}

TEST_F(LinuxLock, AHolderKilledWhileHoldingLeavesTheCameraFreeAtOnce) {
  Child child;
  child.Start([&](Child& self) {
    if (Native().lockCamera(camera_.control, u"/dev/video0", 0) != platform::HR_OK) return 1;
    self.TellParent('h');
    pause();
    return 0;
  });
  ASSERT_EQ(child.HearChild(), 'h');
  EXPECT_EQ(static_cast<std::uint32_t>(Lock(0)), static_cast<std::uint32_t>(platform::HR_ERROR_SEM_TIMEOUT));
  kill(child.pid, SIGKILL);
  child.Wait();
  const auto start = Clock::now();
  EXPECT_EQ(Lock(1000), platform::HR_OK) << "the kernel gave back the dead holder's lock";
  EXPECT_LT(MsSince(start), 100.0);
  Unlock();
}

// The child inherits the descriptor and with it the open file description that holds the
// parent's lock: through it the child would be granted the lock its parent holds, and its unlock
// would release the parent's. It locks a description of its own instead.
TEST_F(LinuxLock, AForkedChildContendsWithItsParentAndCannotReleaseItsLock) {
  ASSERT_EQ(Lock(0), platform::HR_OK);
  Child child;
  child.Start([&](Child& self) {
    const bool refused = Native().lockCamera(camera_.control, u"/dev/video0", 100) == platform::HR_ERROR_SEM_TIMEOUT;
    Native().unlockCamera(camera_.control);  // its own, which it does not hold
    self.TellParent(refused ? 'r' : 'x');
    self.HearParent();
    if (Native().lockCamera(camera_.control, u"/dev/video0", 3000) != platform::HR_OK) return 2;
    Native().unlockCamera(camera_.control);
    return 0;
  });
  EXPECT_EQ(child.HearChild(), 'r') << "the child waited for its parent";
  Bound third;
  third.Bind(0);
  EXPECT_EQ(static_cast<std::uint32_t>(Native().lockCamera(third.control, u"", 0)),
            static_cast<std::uint32_t>(platform::HR_ERROR_SEM_TIMEOUT))
      << "the parent still holds it after the child's unlock";
  third.Release();
  Unlock();
  child.TellChild('g');
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child had the lock once its parent let go";
  EXPECT_EQ(Lock(0), platform::HR_OK);
  Unlock();
}

// A holder that locks again as soon as it has let go does not keep a waiter out: the kernel
// hands the released lock to nobody in particular, so the waiter says it waits and the holder
// lets it go first.
TEST_F(LinuxLock, AHolderThatLocksAgainAtOnceLetsAWaiterHaveItsTurn) {
  Child child;
  child.Start([&](Child& self) {
    self.TellParent('s');
    for (const auto start = Clock::now(); MsSince(start) < 400;) {
      if (Native().lockCamera(camera_.control, u"/dev/video0", 3000) != platform::HR_OK) return 1;
      usleep(2000);  // a hold's requests
      Native().unlockCamera(camera_.control);
    }
    return 0;
  });
  ASSERT_EQ(child.HearChild(), 's');
  usleep(50000);
  double longest = 0;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(Lock(3000), platform::HR_OK);
    longest = std::max(longest, MsSince(start));
    usleep(2000);
    Unlock();
  }
  EXPECT_LT(longest, 100.0);
  EXPECT_EQ(child.Wait(), 0);
}

void Interrupted(int) {}

TEST_F(LinuxLock, SignalsDoNotCutTheWaitShort) {
  gElsewhere.Bind(0);
  ASSERT_EQ(Native().lockCamera(gElsewhere.control, u"", 0), platform::HR_OK);
  struct sigaction action {};
  action.sa_handler = Interrupted;  // no SA_RESTART
  struct sigaction previous {};
  sigaction(SIGALRM, &action, &previous);
  itimerval every{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  const auto start = Clock::now();
  const Hresult status = Lock(100);
  const double ms = MsSince(start);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(platform::HR_ERROR_SEM_TIMEOUT));
  EXPECT_GE(ms, 99.0);
  gElsewhere.Release();
}

}  // namespace
