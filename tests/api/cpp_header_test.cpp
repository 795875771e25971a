// The C++ header over the exports: each Camera acts on its own camera (attaching it again only
// when another was attached since, also under threads), sends exactly what the C functions send,
// and throws what the library refused; a Watcher's requests, and how it finds its camera in a new
// list (its other behaviour on the simulated library as a host loads it: cpp_watcher_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "harrowlensio_watcher.hpp"
#include "log/log.h"
#include "support/devices_fixture.h"
#include "support/test_files.h"
#include "support/watched_events.h"
#include "support/wire.h"

namespace hltest {
namespace {

namespace hx = harrowlensio;
using Strings = std::vector<std::string>;

class CppHeaderTest : public SimTest {
 protected:
  // "Camera A" (position 0, node 2) and "Camera B" (position 1, node 5), listed through the header.
  std::vector<hx::CameraInfo> ListTwo() {
    TwoBridgeCameras();
    return hx::cameras();
  }
  static void ClearLog() { sim::TheWorld().calls.clear(); }
  // The devices that the extension-unit requests since the last ClearLog went to.
  static std::vector<int> RequestDevices() {
    std::vector<int> out;
    for (const sim::Call& c : sim::CallsOf(sim::Op::KsProperty)) out.push_back(c.device);
    return out;
  }
};

// What a call threw: Error's message, "invalid_argument: " and its message, or "" for nothing.
std::string Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const hx::Error& e) {
    return e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  }
  return "";
}

TEST_F(CppHeaderTest, ListsEveryCameraWithItsPlainAndDecoratedName) {
  EXPECT_TRUE(hx::cameras().empty());
  std::vector<hx::CameraInfo> list = ListTwo();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].index, 0u);
  EXPECT_EQ(list[0].name, "Camera A");
  EXPECT_EQ(list[0].decorated_name, "Camera A$PortID002");
  EXPECT_EQ(list[1].index, 1u);
  EXPECT_EQ(list[1].name, "Camera B");
  EXPECT_EQ(list[1].decorated_name, "Camera B$PortID005");
  // The decoration was delivered, not left pending for the host's next name call.
  char buf[32] = {};
  EXPECT_EQ(GetDevFriendlyNameByIndex(0, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Camera A");
}

// Each action on camera A, while B was attached last, sends A's attach and then exactly what the
// C function sends; done twice, the second time without the attach.
struct ActionCase {
  const char* name;
  std::function<void(hx::Camera&)> header;
  std::function<void()> c;
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class CppHeaderAction : public CppHeaderTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(CppHeaderAction, AttachesItsCameraOnceThenSendsWhatTheCFunctionSends) {
  std::vector<hx::CameraInfo> list = ListTwo();
  hx::Camera a(list[0]);
  hx::Camera b(list[1]);
  ClearLog();
  GetParam().header(a);
  GetParam().header(a);
  Strings headerWire = Wire();
  std::vector<int> devices = RequestDevices();

  ResetLibrary();
  sim::EmptyWorld();
  TwoBridgeCameras();
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  ASSERT_EQ(AttachUVCDeviceByIndex(1), 1);
  ClearLog();
  ASSERT_EQ(AttachUVCDeviceByIndex(0), 1);
  GetParam().c();
  GetParam().c();

  EXPECT_EQ(headerWire, Wire());
  EXPECT_EQ(Sets().front(), "S4 00 4D B0 00");  // the attach's read of the attach control
  EXPECT_EQ(devices, std::vector<int>(devices.size(), 0));
}

const ActionCase kActions[] = {
    {"SnapshotPressed", [](hx::Camera& c) { c.snapshot_pressed(); }, [] { GetSnapLevel(); }},
    {"ReadLatches", [](hx::Camera& c) { c.read_latches(); }, [] { GetGPIOStatus(); }},
    {"Gpio9High", [](hx::Camera& c) { c.set_gpio9(true); }, [] { SetGPIO9Level(1); }},
    {"Gpio9Low", [](hx::Camera& c) { c.set_gpio9(false); }, [] { SetGPIO9Level(0); }},
    {"AutofocusSingle", [](hx::Camera& c) { c.set_autofocus_mode(hx::AutofocusMode::single); },
     [] { SetOV5640AFMode(1); }},
    {"AutofocusContinuous", [](hx::Camera& c) { c.set_autofocus_mode(hx::AutofocusMode::continuous); },
     [] { SetOV5640AFMode(2); }},
    {"TriggerAutofocus", [](hx::Camera& c) { c.trigger_autofocus(); }, [] { SetOV5640AFTrg(); }},
};
INSTANTIATE_TEST_SUITE_P(CppHeader, CppHeaderAction, ::testing::ValuesIn(kActions), CaseName());

TEST_F(CppHeaderTest, LatchesAreReadFromEachCamerasOwnBridge) {
  std::vector<hx::CameraInfo> list = ListTwo();
  sim::TheWorld().devices[0].bridge.regs[0x8107] = 0x05;
  sim::TheWorld().devices[1].bridge.regs[0x8107] = 0x01;
  hx::Camera a(list[0]);
  hx::Camera b(list[1]);
  EXPECT_TRUE(a.snapshot_pressed());  // clears only the snapshot latch
  hx::Latches la = a.read_latches();
  EXPECT_FALSE(la.snapshot);
  EXPECT_TRUE(la.gpio);
  hx::Latches lb = b.read_latches();
  EXPECT_TRUE(lb.snapshot);
  EXPECT_FALSE(lb.gpio);
  EXPECT_FALSE(b.snapshot_pressed());
  EXPECT_EQ(sim::TheWorld().devices[0].bridge.regs[0x8107], 0x00);
  EXPECT_EQ(sim::TheWorld().devices[1].bridge.regs[0x8107], 0x00);
}

TEST_F(CppHeaderTest, CameraStillAtItsPositionOutlivesANewList) {
  std::vector<hx::CameraInfo> list = ListTwo();
  hx::Camera b(list[1]);
  hx::cameras();
  ClearLog();
  b.set_gpio9(true);
  EXPECT_EQ(Sets(), (Strings{"S4 00 4D B0 00", "S4 20 4D B0 02", "S4 20 3D B0 22"}));
  EXPECT_EQ(RequestDevices(), std::vector<int>(RequestDevices().size(), 1));
}

// Every refusal, with the message a host sees; nothing reaches a camera for the refused call.
struct RefusalCase {
  const char* name;
  std::function<void(std::vector<hx::CameraInfo>&)> before;  // after listing both
  std::function<void(const std::vector<hx::CameraInfo>&)> call;
  const char* message;
  Strings sets;  // what reached a camera in the call
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CppHeaderRefusal : public CppHeaderTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CppHeaderRefusal, ThrowsWhatTheLibraryRefused) {
  std::vector<hx::CameraInfo> list = ListTwo();
  GetParam().before(list);
  ClearLog();
  EXPECT_EQ(Thrown([&] { GetParam().call(list); }), GetParam().message);
  EXPECT_EQ(Sets(), GetParam().sets);
}

const RefusalCase kRefusals[] = {
    {"AfterDetachAll", [](auto&) { hx::detach_all(); },
     [](const auto& l) { hx::Camera a(l[0]); },
     "camera 0 (\"Camera A\") is no longer listed: call cameras() again", {}},
    {"CameraObjectAfterDetachAll",
     [](auto&) {},
     [](const auto& l) {
       hx::Camera b(l[1]);
       hx::detach_all();
       b.read_latches();
     },
     "camera 1 (\"Camera B\") is no longer listed: call cameras() again", {"S4 00 4D B0 00", "S4 20 4D B0 02"}},
    {"UnpluggedBeforeANewList",
     [](auto&) {},
     [](const auto& l) {
       hx::Camera b(l[1]);
       sim::TheWorld().devices.pop_back();
       hx::cameras();
       b.set_gpio9(true);
     },
     "camera 1 (\"Camera B\") is no longer listed: call cameras() again",
     {"S4 00 4D B0 00", "S4 20 4D B0 02",                                      // attach of B
      "S4 00 00 00 00", "S4 20 0F 81 24", "S4 00 4D B0 00", "S4 20 4D B0 02"}},  // the new list: A probed, attached
    {"AnotherCameraAtItsPosition",
     [](auto&) { std::swap(sim::TheWorld().devices[0], sim::TheWorld().devices[1]); },
     [](const auto& l) {
       hx::cameras();
       hx::Camera a(l[0]);
     },
     "camera 0 (\"Camera A\") is no longer listed: call cameras() again",
     {"S4 00 00 00 00", "S4 00 00 00 00", "S4 20 0F 81 24",  // B probed first, learning its set
      "S4 00 00 00 00", "S4 20 0F 81 24", "S4 00 4D B0 00", "S4 20 4D B0 02"}},
    {"AnotherCameraOfTheSameNameAtItsPosition",
     [](auto&) {
       sim::TheWorld().devices[1].friendlyName = u"Camera A";
       std::swap(sim::TheWorld().devices[0], sim::TheWorld().devices[1]);
     },
     [](const auto& l) {
       hx::cameras();
       hx::Camera a(l[0]);
     },
     "camera 0 (\"Camera A\") is no longer listed: call cameras() again",
     {"S4 00 00 00 00", "S4 00 00 00 00", "S4 20 0F 81 24",  // B, now named as A, probed first
      "S4 00 00 00 00", "S4 20 0F 81 24", "S4 00 4D B0 00", "S4 20 4D B0 02"}},
    {"ACameraWhosePositionAnotherTookInANewList", [](auto&) {},
     [](const auto& l) {
       hx::Camera b(l[1]);
       std::swap(sim::TheWorld().devices[0], sim::TheWorld().devices[1]);
       hx::cameras();
       b.set_gpio9(true);
     },
     "camera 1 (\"Camera B\") is no longer listed: call cameras() again",
     {"S4 00 4D B0 00", "S4 20 4D B0 02",                                        // attach of B
      "S4 00 00 00 00", "S4 00 00 00 00", "S4 20 0F 81 24",                      // the new list: B probed,
      "S4 00 00 00 00", "S4 20 0F 81 24", "S4 00 4D B0 00", "S4 20 4D B0 02"}},  // then A, B attached
    // Another module of the program lists, attaches and detaches with C functions or a header of
    // its own.
    {"AnotherModulesListAfterDetachAll", [](auto&) {},
     [](const auto& l) {
       hx::Camera b(l[1]);
       hx::detach_all();
       std::swap(sim::TheWorld().devices[0], sim::TheWorld().devices[1]);
       GetQRXUVCDevCount();
       b.set_gpio9(true);
     },
     "camera 1 (\"Camera B\") is no longer listed: call cameras() again",
     {"S4 00 4D B0 00", "S4 20 4D B0 02", "S4 00 00 00 00", "S4 00 00 00 00", "S4 20 0F 81 24", "S4 00 00 00 00",
      "S4 20 0F 81 24", "S4 00 4D B0 00", "S4 20 4D B0 02"}},
    {"AnotherModulesDetachAll", [](auto&) {},
     [](const auto& l) {
       hx::Camera a(l[0]);
       hx::Camera b(l[1]);
       DetachUVCDeviceALL();
       a.read_latches();
     },
     "camera 0 (\"Camera A\") is no longer listed: call cameras() again",
     {"S4 00 4D B0 00", "S4 20 4D B0 02", "S4 00 4D B0 00", "S4 20 4D B0 02"}},
    {"PositionNeverListed", [](auto&) {},
     [](const auto&) { hx::Camera x(hx::CameraInfo{5, "Camera X", "Camera X$PortID002"}); },
     "camera 5 (\"Camera X\") is no longer listed: call cameras() again", {}},
    {"Gpio9WriteRefused", [](auto&) {},
     [](const auto& l) {
       hx::Camera a(l[0]);
       sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(4));
       a.set_gpio9(false);
     },
     "camera 0 (\"Camera A\") refused the GPIO9 write", {"S4 00 4D B0 00", "S4 20 4D B0 02", "S4 20 3D B0 20"}},
    {"NeitherAutofocusMode", [](auto&) {},
     [](const auto& l) {
       hx::Camera a(l[0]);
       sim::TheWorld().calls.clear();
       a.set_autofocus_mode(static_cast<hx::AutofocusMode>(3));
     },
     "invalid_argument: autofocus mode must be single (1) or continuous (2), not 3", {}},
};
INSTANTIATE_TEST_SUITE_P(CppHeader, CppHeaderRefusal, ::testing::ValuesIn(kRefusals), CaseName());

TEST_F(CppHeaderTest, LogIsOpenForItsScopeAndThrowsWhenItCannotOpen) {
  std::string path = UniqueTempPath("log"), other = UniqueTempPath("other");
  std::remove(path.c_str());
  std::remove(other.c_str());
  std::string missing = path + "-no-such-folder/x.log";
  EXPECT_EQ(Thrown([&] { hx::Log log(missing); }), "cannot open log file \"" + missing + "\": No such file or directory");
  {
    hx::Log log(path);
    EXPECT_EQ(Thrown([&] { hx::Log second(other); }), "cannot open log file \"" + other + "\": another Log is open");
    SilentCamera();
    hx::cameras();
  }
  hx::cameras();  // logged nowhere: the log is closed
  std::string bytes = FileBytes(path);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1);
  EXPECT_NE(bytes.find(":Debug no qrx\r\n"), std::string::npos);
  EXPECT_FALSE(FileExists(other));
  { hx::Log again(other); }  // the first one was closed, so another may open
  EXPECT_TRUE(FileExists(other));
  std::remove(path.c_str());
  std::remove(other.c_str());
}

#if defined(__linux__)
// Log says exactly what the library could open: it throws, with the reason, where the library's
// own LOG_Init leaves the log closed, and constructs where the library opens the file.
struct LogAccessCase {
  const char* name;
  const char* made;  // "file", "fifo" or "folder"
  mode_t mode;
  std::string thrown;  // "" when the log opens
};
void PrintTo(const LogAccessCase& c, std::ostream* os) { *os << c.name; }

const LogAccessCase kLogAccessCases[] = {
    {"WriteOnlyFile", "file", 0222, ""},
    {"ReadOnlyFile", "file", 0444, "Permission denied"},
    {"WriteOnlyFifoWithoutReader", "fifo", 0222, "No such device or address"},
    {"Folder", "folder", 0755, "Is a directory"},
};

class CppHeaderLogAccess : public CppHeaderTest, public ::testing::WithParamInterface<LogAccessCase> {};

TEST_P(CppHeaderLogAccess, ThrowsExactlyWhereTheLibraryCannotOpen) {
  const LogAccessCase& c = GetParam();
  ScopedTempPath path("log");
  const std::string made = c.made;
  if (made == "file") WriteFileBytes(path.str(), "");
  const int madeFifoOrFolder = made == "fifo" ? mkfifo(path.c_str(), 0600) : made == "folder" ? mkdir(path.c_str(), 0700) : 0;
  ASSERT_EQ(madeFifoOrFolder, 0);
  ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
  FileModesApply modes;
  if (!modes.Apply()) GTEST_SKIP() << "running as root, this thread could not give up CAP_DAC_OVERRIDE";
  bool libraryOpened = false;
  alarm(10);  // an open that waits for a FIFO's reader would wait for ever: ends the test
  const std::string thrown = Thrown([&] {
    hx::Log log(path.str());
    libraryOpened = hl::LogFileIsOpen();
  });
  alarm(0);
  EXPECT_EQ(thrown, c.thrown.empty() ? "" : "cannot open log file \"" + path.str() + "\": " + c.thrown);
  if (!thrown.empty()) {
    LOG_Init(path.c_str());
    libraryOpened = hl::LogFileIsOpen();
    LOG_UNInit();
  }
  EXPECT_EQ(libraryOpened, thrown.empty());
}

INSTANTIATE_TEST_SUITE_P(CppHeader, CppHeaderLogAccess, ::testing::ValuesIn(kLogAccessCases), CaseName());
#endif

// Another module empties the list again and again while this one lists: a camera that left the
// list while its names were read is an Error, never a name made up.
TEST_F(CppHeaderTest, AListEmptiedWhileItIsReadThrowsError) {
  TwoBridgeCameras();
  sim::TheWorld().logCalls = false;
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop) DetachUVCDeviceALL();
  });
  int thrown = 0;
  for (int i = 0; i < 20000 && thrown < 3; ++i) {
    try {
      for (const hx::CameraInfo& c : hx::cameras())
        EXPECT_EQ(c.decorated_name, c.name + (c.index == 0 ? "$PortID002" : "$PortID005"));
    } catch (const hx::Error& e) {
      EXPECT_TRUE(std::string(e.what()) == "camera 0 left the list while it was read" ||
                  std::string(e.what()) == "camera 1 left the list while it was read")
          << e.what();
      ++thrown;
    }
  }
  stop = true;
  other.join();
  EXPECT_EQ(thrown, 3);
}

// Two threads, each on its own camera, interleave attaches and writes: every GPIO9 write reaches
// the camera whose thread made it.
TEST_F(CppHeaderTest, ThreadsEachActOnTheirOwnCamera) {
  std::vector<hx::CameraInfo> list = ListTwo();
  constexpr int kRounds = 300;
  auto run = [&](unsigned index, bool high) {
    hx::Camera camera(list[index]);
    for (int i = 0; i < kRounds; ++i) {
      camera.set_gpio9(high);
      camera.read_latches();
    }
  };
  ClearLog();
  std::thread first(run, 0u, true);
  std::thread second(run, 1u, false);
  first.join();
  second.join();

  int writes[2][2] = {};  // [device][high]
  for (const sim::Call& c : sim::CallsOf(sim::Op::KsProperty)) {
    const std::vector<std::uint8_t>& d = c.dataSent;
    if (d.size() == 4 && d[0] == 0x20 && d[1] == 0x3D && d[2] == 0xB0) ++writes[c.device][d[3] == 0x22];
  }
  EXPECT_EQ(writes[0][1], kRounds);
  EXPECT_EQ(writes[0][0], 0);
  EXPECT_EQ(writes[1][0], kRounds);
  EXPECT_EQ(writes[1][1], 0);
}

// While its camera stays, a watcher's poll is the latch read alone, as GetGPIOStatus sends it
// (the register block, the length query and the GET here; on Linux the driver keeps the length),
// and the clearing write after a latch was found set; no attach, no enumeration (the system's
// video devices do not change here).
TEST_F(CppHeaderTest, AWatchersPollIsItsLatchReadAlone) {
  std::vector<hx::CameraInfo> list = ListTwo();  // A attached
  sim::Press(0, 0x05);
  ClearLog();
  WatchedEvents seen;
  {
    hx::Watcher watcher(list[0], seen.Callback(), std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_EQ(seen.WaitFor(0), (Strings{"camera 0 (\"Camera A\"): snapshot pressed", "camera 0 (\"Camera A\"): GPIO latched"}));
  const Strings wire = Wire();
  const Strings read = {"S4 00 07 81 00", "Q4", "G4"};
  ASSERT_GE(wire.size(), 10u);
  EXPECT_EQ(Strings(wire.begin(), wire.begin() + 4), (Strings{"S4 00 07 81 00", "Q4", "G4", "S4 20 07 81 00"}));
  for (std::size_t i = 4; i < wire.size(); i += 3)
    EXPECT_EQ(Strings(wire.begin() + i, wire.begin() + std::min(i + 3, wire.size())), read) << i;
  EXPECT_EQ(RequestDevices(), std::vector<int>(wire.size(), 0));
}

// Among cameras of one name a watcher keeps to its place in their order, and follows its camera
// when a list the host makes moves it; it reads names only, enumerating nothing itself.
TEST_F(CppHeaderTest, AWatcherKeepsItsPlaceAmongCamerasOfOneName) {
  sim::AddDevice(sim::BridgeCamera(u"Other"));
  sim::AddDevice(sim::BridgeCamera(u"Twin"));
  sim::AddDevice(sim::BridgeCamera(u"Twin"));
  std::vector<hx::CameraInfo> list = hx::cameras();
  ASSERT_EQ(list.size(), 3u);
  WatchedEvents seen;
  hx::Watcher watcher(list[2], seen.Callback(), std::chrono::milliseconds(2));  // the second twin
  sim::Press(2, 0x01);
  seen.WaitFor(1);
  ASSERT_TRUE(sim::Leave("Other"));
  ClearLog();
  hx::cameras();
  const std::size_t listing = sim::CallsOf(sim::Op::CoUninitialize).size();
  sim::Press(1, 0x01);  // the first twin
  sim::Press(2, 0x04);
  seen.WaitFor(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen.WaitFor(0), (Strings{"camera 2 (\"Twin\"): snapshot pressed", "camera 1 (\"Twin\"): GPIO latched"}));
  EXPECT_EQ(sim::CallsOf(sim::Op::CoUninitialize).size(), listing) << "the host's enumeration alone";
  watcher.stop();
  EXPECT_EQ(sim::TheWorld().devices[1].bridge.regs[0x8107], 0x01) << "the first twin's press is left unread";
}

}  // namespace
}  // namespace hltest
