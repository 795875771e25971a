// Runs inside the guest, against the shipped libharrowlensio.so, the real uvcvideo driver and
// the emulated cameras that the scenario attached (port N logs to /tmp/camN.log and takes
// orders from /tmp/camN.ctl). Each suite is one scenario of tests/linux/vm/scenarios.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harrowlensio.h"

namespace {
// Set by a test: the library's next open of this node for a bind (read-write) first has the
// camera replugged (see Enumeration.*).
const char* gReplugBefore = nullptr;
void Replug();
}  // namespace

// The program's open, which the library's calls reach too.
extern "C" [[gnu::visibility("default")]] int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const auto mode = static_cast<mode_t>((flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0);
  va_end(arguments);
  if (gReplugBefore != nullptr && std::strcmp(path, gReplugBefore) == 0 && (flags & O_ACCMODE) == O_RDWR) {
    gReplugBefore = nullptr;
    Replug();
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

// A host detaches before it exits; the leak checker of the sanitizer build then sees every
// reference the library took come back, since the list that held them is gone at exit.
struct DetachAtEnd : ::testing::Environment {
  void TearDown() override { DetachUVCDeviceALL(); }
};
const auto* const gDetachAtEnd = ::testing::AddGlobalTestEnvironment(new DetachAtEnd);

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string CameraLog(int port) { return "/tmp/cam" + std::to_string(port) + ".log"; }

// The class requests each camera received since the mark was taken.
struct Mark {
  std::vector<std::size_t> at;
  Mark() {
    for (int port = 0; port < 4; ++port) at.push_back(Lines(CameraLog(port)).size());
  }
  std::vector<std::string> Requests(int port) const {
    std::vector<std::string> found;
    const auto lines = Lines(CameraLog(port));
    for (std::size_t i = at[port]; i < lines.size(); ++i)
      if (lines[i].rfind("class ", 0) == 0 || lines[i].rfind("sensor ", 0) == 0) found.push_back(lines[i]);
    return found;
  }
};

std::string Field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 1;
  return line.substr(start, line.find(' ', start) - start);
}

// The extension-unit and error-code requests in short: "SET4 GET4 LEN24 INFO24 ERR", a stalled
// one with a "!" after it. Bind-time streaming requests and sensor lines are left out; vc is the
// camera's VideoControl interface.
std::string Shape(const std::vector<std::string>& requests, const std::string& vc = "0") {
  std::string shape;
  for (const std::string& line : requests) {
    if (line.rfind("class ", 0) != 0 || Field(line, "if") != vc) continue;
    std::string query = line.substr(6, line.find(' ', 6) - 6);
    std::string word = Field(line, "unit") == "0" ? "ERR"
                       : query == "SET_CUR"       ? "SET" + Field(line, "sel")
                       : query == "GET_CUR"       ? "GET" + Field(line, "sel")
                       : query == "GET_LEN"       ? "LEN" + Field(line, "sel")
                       : query == "GET_INFO"      ? "INFO" + Field(line, "sel")
                                                  : query + Field(line, "sel");
    if (line.find("-> ok") == std::string::npos) word += "!";
    shape += (shape.empty() ? "" : " ") + word;
  }
  return shape;
}

// The data of the extension-unit SETs, "20 07 81 00" each.
std::vector<std::string> SetData(const std::vector<std::string>& requests, const std::string& vc = "0") {
  std::vector<std::string> data;
  for (const std::string& line : requests)
    if (line.rfind("class SET_CUR if=" + vc + " ", 0) == 0) {
      const std::size_t at = line.find("data=") + 5;
      data.push_back(line.substr(at, line.find(" ->") - at));
    }
  return data;
}

std::vector<std::string> SensorWrites(const std::vector<std::string>& requests) {
  std::vector<std::string> writes;
  for (const std::string& line : requests)
    if (line.rfind("sensor write ", 0) == 0) writes.push_back(line.substr(13, 7));
  return writes;
}

void Order(int port, const std::string& text) {
  std::ofstream(("/tmp/cam" + std::to_string(port) + ".ctl").c_str()) << text << "\n";
}

std::string Name(unsigned index) {
  const int size = GetDevFriendlyNameByIndex(index, nullptr, 0);
  if (size <= 0) return {};
  std::vector<char> buffer(static_cast<std::size_t>(size));
  GetDevFriendlyNameByIndex(index, buffer.data(), static_cast<unsigned>(size));
  return buffer.data();
}

std::string Decorated(unsigned index) {
  char ask[8] = "PortID";
  const int size = GetDevFriendlyNameByIndex(index, ask, sizeof ask);
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  GetDevFriendlyNameByIndex(index, buffer.data(), static_cast<unsigned>(buffer.size()));
  return buffer.data();
}

// One line per export: the USB class requests it cost here, the property requests the same
// calls make on Windows (a register read is a SET, a length query and a GET there; the length
// is asked of the device once per camera here).
void PrintRequests(const char* call, const std::vector<std::string>& requests, int windows) {
  std::printf("requests %-34s linux %2zu  windows %2d   %s\n", call,
              static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                     [](const std::string& l) { return l.rfind("class ", 0) == 0; })),
              windows, Shape(requests).c_str());
}

std::string LibraryLog(const std::string& path) {
  std::string text;
  for (const std::string& line : Lines(path)) text += line + "\n";
  return text;
}

// GetQRXUVCDevCount with a fresh library log; *log receives what it logged.
int CountWithLog(const std::string& path, std::string* log) {
  std::remove(path.c_str());
  LOG_Init(path.c_str());
  const int count = GetQRXUVCDevCount();
  LOG_UNInit();
  *log = LibraryLog(path);
  return count;
}

// Cameras: A (port 0, side branch, primary set, unit at topology node 3), a plain camera
// (port 1), B (port 2, alternate set, unit at node 1).
TEST(Cameras, EnumerationProbesEachBridgeCameraAndAttachesTheFirst) {
  const Mark mark;
  std::string log;
  ASSERT_EQ(CountWithLog("/tmp/library.log", &log), 2);
  const auto a = mark.Requests(0), plain = mark.Requests(1), b = mark.Requests(2);
  PrintRequests("GetQRXUVCDevCount: camera A", a, 9);
  PrintRequests("GetQRXUVCDevCount: camera B", b, 6);
  // The driver asks GET_LEN and GET_INFO at a control's first use, then our own length query.
  EXPECT_EQ(Shape(a), "LEN4 INFO4 LEN4 SET4 GET4 SET4 LEN24 INFO24 LEN24 SET4 GET4 SET4");
  EXPECT_EQ(SetData(a), (std::vector<std::string>{"00 00 00 00", "20 0F 81 24", "00 4D B0 00", "20 4D B0 02"}));
  EXPECT_EQ(Shape(b), "LEN4 INFO4 LEN4 SET4 GET4 SET4 LEN24 INFO24 LEN24");
  EXPECT_EQ(Shape(plain), "");
  EXPECT_NE(log.find("GUID   fails"), std::string::npos) << log;
  EXPECT_NE(log.find("no qrx"), std::string::npos) << log;
}

TEST(Cameras, NamesAreTheWholeProductStringsDecoratedWithTheRealNode) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  const Mark mark;
  EXPECT_EQ(Name(0), "Harrowlens Bridge Camera A, its product name longer than 31 bytes");
  EXPECT_EQ(Name(1), "Harrowlens Bridge Camera B");
  EXPECT_EQ(Name(2), "");
  EXPECT_EQ(Decorated(0), "Harrowlens Bridge Camera A, its product name longer than 31 bytes$PortID003");
  EXPECT_EQ(Decorated(1), "Harrowlens Bridge Camera B$PortID001");
  for (int port = 0; port < 3; ++port) EXPECT_EQ(Shape(mark.Requests(port)), "") << port;
}

TEST(Cameras, AttachLatchesGpio9AndAutofocusOnTheAlternateSetCamera) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  struct Step {
    const char* call;
    const char* preset;  // bridge registers set before the call
    int (*run)();
    int result;
    const char* shape;
    std::vector<std::string> data;
    int windows;
  };
  const Step steps[] = {
      {"AttachUVCDeviceByIndex(1)", "", [] { return AttachUVCDeviceByIndex(1); }, 1, "SET4 GET4 SET4",
       {"00 4D B0 00", "20 4D B0 02"}, 4},
      {"AttachUVCDeviceByIndex(2)", "", [] { return AttachUVCDeviceByIndex(2); }, 0, "", {}, 0},
      {"GetGPIOStatus, both latches set", "reg 8107 05", [] { return GetGPIOStatus(); }, 5, "SET4 GET4 SET4",
       {"00 07 81 00", "20 07 81 00"}, 4},
      {"GetSnapLevel, latch clear", "", [] { return GetSnapLevel(); }, 0, "SET4 GET4", {"00 07 81 00"}, 3},
      {"GetSnapLevel, latch set", "reg 8107 01", [] { return GetSnapLevel(); }, 1, "SET4 GET4 SET4",
       {"00 07 81 00", "20 07 81 00"}, 4},
      {"GetGPIOStatus, GPIO latch set", "reg 8107 04", [] { return GetGPIOStatus(); }, 4, "SET4 GET4 SET4",
       {"00 07 81 00", "20 07 81 00"}, 4},
      {"GetGPIOStatus, none set", "", [] { return GetGPIOStatus(); }, 0, "SET4 GET4", {"00 07 81 00"}, 3},
      {"SetGPIO9Level(1)", "", [] { return SetGPIO9Level(1); }, 1, "SET4", {"20 3D B0 22"}, 1},
      {"SetGPIO9Level(0)", "", [] { return SetGPIO9Level(0); }, 1, "SET4", {"20 3D B0 20"}, 1},
  };
  for (const Step& step : steps) {
    if (*step.preset) Order(2, step.preset);
    const Mark mark;
    EXPECT_EQ(step.run(), step.result) << step.call;
    const auto requests = mark.Requests(2);
    PrintRequests(step.call, requests, step.windows);
    EXPECT_EQ(Shape(requests), step.shape) << step.call;
    EXPECT_EQ(SetData(requests), step.data) << step.call;
    EXPECT_EQ(Shape(mark.Requests(0)), "") << step.call << ": camera A is not attached";
  }
}

TEST(Cameras, AutofocusModesAndTriggerReachTheSensor) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  struct Step {
    const char* call;
    int (*run)();
    std::vector<std::string> writes;
  };
  const Step steps[] = {
      {"SetOV5640AFMode(1)", [] { return SetOV5640AFMode(1); }, {"3000 20", "3000 00", "3023 01", "3022 03"}},
      {"SetOV5640AFMode(2)", [] { return SetOV5640AFMode(2); }, {"3000 20", "3000 00", "3023 01", "3022 04"}},
      {"SetOV5640AFTrg", [] { return SetOV5640AFTrg(); }, {"3022 03"}},
  };
  for (const Step& step : steps) {
    const Mark mark;
    EXPECT_EQ(step.run(), 1) << step.call;
    const auto requests = mark.Requests(0);
    int sets = 0, gets = 0;
    for (const std::string& line : requests) {
      sets += line.rfind("class SET_CUR if=0", 0) == 0;
      gets += line.rfind("class GET_CUR if=0", 0) == 0;
    }
    PrintRequests(step.call, requests, sets + 2 * gets);
    EXPECT_EQ(SensorWrites(requests), step.writes) << step.call;
    EXPECT_EQ(Shape(requests).find("LEN"), std::string::npos) << "lengths are known by now";
  }
}

TEST(Cameras, DetachSilencesEveryCamera) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  const Mark mark;
  DetachUVCDeviceALL();
  EXPECT_EQ(GetSnapLevel(), 0);
  EXPECT_EQ(SetGPIO9Level(1), 0);
  EXPECT_EQ(SetOV5640AFMode(1), 0);
  for (int port = 0; port < 3; ++port) EXPECT_EQ(Shape(mark.Requests(port)), "") << port;
}

// Faults: a bridge camera (port 0) that misbehaves when told, one without a product string
// (port 1), one with broken descriptors (port 2), one whose first extension unit is another
// vendor's (port 3).
TEST(Faults, EnumerationListsTheCamerasThatAnswerAndNamesTheUnnamedByTheDriversCard) {
  const Mark mark;
  std::string log;
  ASSERT_EQ(CountWithLog("/tmp/faults.log", &log), 2);
  EXPECT_EQ(Name(0), "Harrowlens Bridge Camera");
  EXPECT_EQ(Name(1), "UVC Camera (1d6b:0102)");
  // Broken descriptors: no topology node, so no unit and no request. Another vendor's unit
  // first: both sets are refused before anything reaches the camera.
  EXPECT_EQ(Shape(mark.Requests(2)), "");
  EXPECT_EQ(Shape(mark.Requests(3)), "");
  EXPECT_NE(log.find("GUID   fails"), std::string::npos) << log;
  const auto qrx = [&] {
    int n = 0;
    for (std::size_t at = log.find("no qrx"); at != std::string::npos; at = log.find("no qrx", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(qrx(), 2) << log;
}

TEST(Faults, AStalledRequestFailsTheCallAndTheDriverReadsTheCameraErrorCode) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  struct Case {
    const char* order;
    int (*run)();
    const char* shape;
  };
  const Case cases[] = {
      {"stall 1", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // not ready
      {"stall 2", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // wrong state
      {"stall 3", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // power
      {"stall 4", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // out of range
      {"stall 5", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // invalid unit
      {"stall 8", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // invalid request
      {"stall 9", [] { return SetGPIO9Level(1); }, "SET4! ERR"},  // unknown code
      {"stall 4 1", [] { return SetOV5640AFMode(1) == 1 && GetGPIOStatus() == 0 ? 0 : 1; }, nullptr},
      {"reg 8107 01\nstall 6 1", [] { return GetSnapLevel(); }, "SET4 GET4! ERR"},
  };
  for (const Case& c : cases) {
    Order(0, c.order);
    const Mark mark;
    EXPECT_EQ(c.run(), 0) << c.order;
    if (c.shape != nullptr) {
      EXPECT_EQ(Shape(mark.Requests(0)), c.shape) << c.order;
    }
    const Mark after;
    EXPECT_EQ(SetGPIO9Level(0), 1) << c.order << ": the camera answers again";
    EXPECT_EQ(Shape(after.Requests(0)), "SET4");
  }
}

TEST(Faults, AShortAnswerIsTakenByTheDriverAsWhole) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  Order(0, "reg 8107 01\nshort 2 1");
  const Mark mark;
  const int level = GetSnapLevel();
  // The driver pads a short answer with what its buffer held: the library cannot tell.
  EXPECT_TRUE(level == 0 || level == 1);
  const auto requests = mark.Requests(0);
  EXPECT_EQ(Shape(requests).rfind("SET4 GET4", 0), 0u) << Shape(requests);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests[1].find("(short 2) answer=00 07"), std::string::npos) << requests[1];
}

// Unplug: a bridge camera (port 0) that stops answering, then vanishes; a second one (port 1).
TEST(Unplug, AControlThatNeverAnswersFailsAfterTheDriversTimeout) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  Order(0, "hang 1");
  const Mark mark;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetSnapLevel(), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("requests %-34s %.1f s\n", "GetSnapLevel, no answer", seconds);
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 9.5) << "one wait, no retry";
  EXPECT_EQ(Shape(mark.Requests(0)), "SET4 GET4!");
  const Mark after;
  EXPECT_EQ(GetSnapLevel(), 0);
  EXPECT_EQ(Shape(after.Requests(0)), "SET4 GET4");
}

TEST(Unplug, ACameraUnpluggedMidRequestFailsThatCallAndTheNextEnumerationListsWhatIsLeft) {
  ASSERT_EQ(GetQRXUVCDevCount(), 2);
  Order(0, "vanish 1");
  EXPECT_EQ(SetGPIO9Level(1), 1) << "one request still goes through";
  EXPECT_EQ(SetGPIO9Level(1), 0) << "unplugged during this one";
  EXPECT_EQ(GetSnapLevel(), 0);
  EXPECT_EQ(AttachUVCDeviceByIndex(1), 1);
  const Mark mark;
  EXPECT_EQ(SetGPIO9Level(1), 1);
  EXPECT_EQ(Shape(mark.Requests(1)), "SET4");
  int count = -1;
  for (int i = 0; i < 50 && count != 1; ++i) {  // the kernel removes the nodes a moment later
    count = GetQRXUVCDevCount();
    if (count != 1) usleep(100000);
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Name(0), "Second Camera");
}

// Access: port 0's node is root's alone, port 1's anybody's; this runs as user 1000.
TEST(Access, ANodeTheUserMayNotOpenFailsItsBindAndTheNextCameraIsListed) {
  ASSERT_NE(getuid(), 0u);
  const Mark mark;
  std::string log;
  ASSERT_EQ(CountWithLog("/tmp/access.log", &log), 1);
  EXPECT_EQ(Name(0), "Open Camera");
  EXPECT_EQ(Shape(mark.Requests(0)), "");
  EXPECT_EQ(Shape(mark.Requests(1)).substr(0, 4), "LEN4");
  EXPECT_NE(log.find("BindToObject 11 fails"), std::string::npos) << log;
}

// OtherDriver: vivid's capture node (video0) before a bridge camera (port 0, video1).
TEST(OtherDriver, ACaptureNodeOfAnotherDriverIsAWebcamWithoutTheKernelStreamingInterfaces) {
  const Mark mark;
  std::string log;
  ASSERT_EQ(CountWithLog("/tmp/other.log", &log), 1);
  EXPECT_EQ(Decorated(0), "Harrowlens Bridge Camera$PortID001");
  EXPECT_EQ(Shape(mark.Requests(0)).substr(0, 4), "LEN4");
  EXPECT_NE(log.find("1 11   fails"), std::string::npos) << log;
  EXPECT_NE(log.find("InitControlForDeviceEx fails"), std::string::npos) << log;
}

bool Exists(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0;
}

// Waits up to 5 s for the path to come or go.
bool WaitFor(const char* path, bool present) {
  for (int i = 0; i < 100; ++i) {
    if (Exists(path) == present) return true;
    usleep(50000);
  }
  return false;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++n;
    ::closedir(dir);
  }
  return n;
}

// Crowd: bridge cameras at video0 and video2, six nodes of vivid at video4 to video9, and a
// bridge camera at video10 whose VideoControl interface is number 10 (port 2).
TEST(Crowd, TwelveNodesListInNumberOrderAndInterfaceTenIsFound) {
  const Mark mark;
  std::string log;
  ASSERT_EQ(CountWithLog("/tmp/crowd.log", &log), 3);
  EXPECT_EQ(Name(0), "First Camera");
  EXPECT_EQ(Name(1), "Second Camera");
  EXPECT_EQ(Name(2), "Far Camera");
  EXPECT_EQ(Decorated(2), "Far Camera$PortID001");
  const auto far = mark.Requests(2);
  EXPECT_EQ(Shape(far, "10"), "LEN4 INFO4 LEN4 SET4 GET4 SET4 LEN24 INFO24 LEN24");
  EXPECT_EQ(SetData(far, "10"), (std::vector<std::string>{"00 00 00 00", "20 0F 81 24"}));
  EXPECT_EQ(AttachUVCDeviceByIndex(2), 1);
  const Mark attached;
  EXPECT_EQ(SetGPIO9Level(1), 1);
  EXPECT_EQ(SetData(attached.Requests(2), "10"), (std::vector<std::string>{"20 3D B0 22"}));
}

// The walk and probe of one bridge camera done by hand: each node opened and asked what it is,
// then the camera's node and the seven requests that a program which keeps nothing between
// enumerations sends (the probe's register read and write, control 24's length, the attach's
// read-modify-write).
void BareEnumeration() {
  DIR* dir = ::opendir("/sys/class/video4linux");
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "video", 5) != 0) continue;
    const std::string node = std::string("/dev/") + entry->d_name;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    v4l2_capability caps{};
    if (fd >= 0) ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    ::close(fd);
  }
  ::closedir(dir);
  const int fd = ::open("/dev/video0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  v4l2_capability caps{};
  ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
  std::uint8_t probe[4] = {0x00, 0x00, 0x00, 0x00}, setup[4] = {0x20, 0x0F, 0x81, 0x24},
               readLatch[4] = {0x00, 0x4D, 0xB0, 0x00}, writeLatch[4] = {0x20, 0x4D, 0xB0, 0x00}, value[4] = {},
               length[2] = {};
  struct Step {
    std::uint8_t selector, query;
    std::uint16_t size;
    std::uint8_t* data;
  };
  const Step steps[] = {{4, UVC_SET_CUR, 4, probe},      {4, UVC_GET_CUR, 4, value},
                        {4, UVC_SET_CUR, 4, setup},      {24, UVC_GET_LEN, 2, length},
                        {4, UVC_SET_CUR, 4, readLatch},  {4, UVC_GET_CUR, 4, value},
                        {4, UVC_SET_CUR, 4, writeLatch}};
  for (const Step& step : steps) {
    if (step.data == writeLatch) writeLatch[3] = static_cast<std::uint8_t>(value[3] | 0x02);  // bit 1 set
    uvc_xu_control_query q{2, step.selector, step.query, step.size, step.data};
    EXPECT_EQ(::ioctl(fd, UVCIOC_CTRL_QUERY, &q), 0) << int(step.selector);
  }
  ::close(fd);
}

using Clock = std::chrono::steady_clock;

// ours against theirs, timed in the scenario's guest clock, which counts instructions: TCG's
// wall time per instruction differs between the library's code and a bare loop's by up to 8%
// from one boot to the next (the same build measured 1.00 to 1.08 in eight boots), the guest's
// own work does not. Paired round by round with the order turned every round; the median of the
// pairs' ratios, printed with what.
double PairedRatio(const char* what, void (*ours)(), void (*theirs)(), double* oursMedian = nullptr,
                   double* theirsMedian = nullptr) {
  const auto timed = [](void (*run)()) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  constexpr int kRounds = 100;
  std::vector<double> ratios, oursTimes, theirTimes;
  for (int round = 0; round < kRounds; ++round) {
    const bool oursFirst = round % 2 == 0;
    const double first = timed(oursFirst ? ours : theirs), second = timed(oursFirst ? theirs : ours);
    oursTimes.push_back(oursFirst ? first : second);
    theirTimes.push_back(oursFirst ? second : first);
    ratios.push_back(oursTimes.back() / theirTimes.back());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ratio = median(ratios);
  std::printf("requests %-34s %.3f (%.1f against %.1f thousand guest instructions, median of %d rounds)\n", what, ratio,
              median(oursTimes), median(theirTimes), kRounds);
  if (oursMedian != nullptr) *oursMedian = median(oursTimes);
  if (theirsMedian != nullptr) *theirsMedian = median(theirTimes);
  return ratio;
}

// The latch register read by hand, as GetGPIOStatus sends it with no latch set.
int gBareNode = -1;
void BareLatchRead() {
  std::uint8_t block[4] = {0x00, 0x07, 0x81, 0x00};
  uvc_xu_control_query set{2, 4, UVC_SET_CUR, 4, block};
  EXPECT_EQ(::ioctl(gBareNode, UVCIOC_CTRL_QUERY, &set), 0);
  uvc_xu_control_query get{2, 4, UVC_GET_CUR, 4, block};
  EXPECT_EQ(::ioctl(gBareNode, UVCIOC_CTRL_QUERY, &get), 0);
}

// Enumeration: one bridge camera (port 0).
TEST(Enumeration, AfterTheFirstItCostsNoMoreRequestsThanABareSequence) {
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  const Mark mark;
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  const auto library = mark.Requests(0);
  const Mark bareMark;
  BareEnumeration();
  const auto bare = bareMark.Requests(0);
  PrintRequests("GetQRXUVCDevCount after the first", library, 9);
  PrintRequests("the same by hand, nothing kept", bare, 9);
  // The lengths are kept for the device: only the register accesses reach it.
  EXPECT_EQ(Shape(library), "SET4 GET4 SET4 SET4 GET4 SET4");
  EXPECT_EQ(SetData(library), (std::vector<std::string>{"00 00 00 00", "20 0F 81 24", "00 4D B0 00", "20 4D B0 02"}));
  EXPECT_EQ(Shape(bare), "SET4 GET4 SET4 LEN24 SET4 GET4 SET4");
  EXPECT_EQ(SetData(bare), SetData(library));

  [[maybe_unused]] const double ratio = PairedRatio("enumeration against bare", [] { GetQRXUVCDevCount(); }, BareEnumeration);
#ifndef __SANITIZE_ADDRESS__
  // 0.96 before the camera's lock, 0.98 with it: the library sends one request fewer, does a
  // little more around the walk and locks the camera for the probe and the attach.
  EXPECT_LE(ratio, 1.05);
#endif
}

// Guest instructions (the scenario's clock counts them, 1 ns each) per run of body, over n runs.
template <typename Body>
double InstructionsEach(int n, Body body) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) body();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
}

// The sensor register write of the focus trigger by hand, as SetOV5640AFTrg sends it with the
// I2C control register clear: its read, the two address bytes, the count, the two data bytes
// and the start.
void BareTrigger() {
  std::uint8_t blocks[][4] = {{0x00, 0x82, 0xB4, 0x00}, {0x00, 0x00, 0x00, 0x00}, {0x20, 0x46, 0xB4, 0x22},
                              {0x20, 0x47, 0xB4, 0x30}, {0x20, 0x38, 0xB4, 0x02}, {0x20, 0x40, 0xB4, 0x03},
                              {0x20, 0x41, 0xB4, 0x00}, {0x20, 0x44, 0xB4, 0x01}};
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    uvc_xu_control_query q{2, 4, static_cast<std::uint8_t>(i == 1 ? UVC_GET_CUR : UVC_SET_CUR), 4, blocks[i]};
    EXPECT_EQ(::ioctl(gBareNode, UVCIOC_CTRL_QUERY, &q), 0);
  }
}

// Camera calls against their requests by hand on a node opened once (the library keeps its node
// open and the control's length known), with the lock's own cost measured apart: whether another
// program waits (F_OFD_GETLK), the lock and its release (flock), three system calls a hold.
TEST(Enumeration, ACameraCallCostsItsRequestsTheLocksThreeSystemCallsAndLittleMore) {
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  gBareNode = ::open("/dev/video0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(gBareNode, 0);
  const Mark mark;
  EXPECT_EQ(GetGPIOStatus(), 0);
  EXPECT_EQ(SetOV5640AFTrg(), 1);
  const auto library = mark.Requests(0);
  const Mark bareMark;
  BareLatchRead();
  BareTrigger();
  EXPECT_EQ(SetData(bareMark.Requests(0)), SetData(library));
  EXPECT_EQ(Shape(bareMark.Requests(0)), Shape(library));

  const double pair = InstructionsEach(1000, [] {
    ::flock(gBareNode, LOCK_EX | LOCK_NB);
    ::flock(gBareNode, LOCK_UN);
  });
  const double check = InstructionsEach(1000, [] {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_len = 1;
    ::fcntl(gBareNode, F_OFD_GETLK, &probe);
  });
  const double lock = (pair + check) / 1000;  // thousands
  std::printf("requests %-34s %.1f thousand guest instructions: flock pair %.1f, waiter check %.1f\n",
              "the lock of one hold", lock, pair / 1000, check / 1000);
  struct Call {
    const char* what;
    void (*ours)();
    void (*theirs)();
  };
  const Call calls[] = {{"GetGPIOStatus against bare", [] { GetGPIOStatus(); }, BareLatchRead},
                        {"SetOV5640AFTrg against bare", [] { SetOV5640AFTrg(); }, BareTrigger}};
  for (const Call& call : calls) {
    double ours = 0, theirs = 0;
    [[maybe_unused]] const double ratio = PairedRatio(call.what, call.ours, call.theirs, &ours, &theirs);
    const double withoutLock = (ours - lock) / theirs;
    std::printf("requests %-34s %.3f without the lock's %.1f thousand\n", "", withoutLock, lock);
#ifndef __SANITIZE_ADDRESS__
    // A kernel lock costs about 3 of the 110 thousand instructions of the latch read's two
    // requests, 3% alone; the rest of the library's work stays within 2%.
    EXPECT_LE(withoutLock, 1.02) << call.what;
    EXPECT_LE(ratio, 1.02 + lock / theirs) << call.what;
#endif
  }
  ::close(gBareNode);
}

// Unplugs the camera on port 0 and plugs another on port 1, which takes the node numbers.
void Replug() {
  const int detach = ::open("/sys/devices/platform/vhci_hcd.0/detach", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(detach, 0);
  ASSERT_EQ(::write(detach, "0", 1), 1);
  ::close(detach);
  ASSERT_TRUE(WaitFor("/sys/class/video4linux/video0", false));
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/uvc_emulator", "uvc_emulator", "--port", "1", "--layout", "side-branch", "--product",
          "Replugged Camera", "--log", "/tmp/cam1.log", "--control", "/tmp/cam1.ctl", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(WaitFor("/sys/class/video4linux/video1", true));
  ASSERT_TRUE(WaitFor("/dev/video0", true));
}

TEST(Enumeration, ACameraRepluggedBetweenListAndOpenIsProbedAsTheDeviceThatWasOpened) {
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  const Mark mark;
  gReplugBefore = "/dev/video0";
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  EXPECT_EQ(gReplugBefore, nullptr) << "replugged";
  EXPECT_EQ(Shape(mark.Requests(0)), "") << "the camera that was listed is gone";
  // The new device's own topology (its unit at node 3) and none of the old one's kept lengths.
  EXPECT_EQ(Shape(mark.Requests(1)), "LEN4 INFO4 LEN4 SET4 GET4 SET4 LEN24 INFO24 LEN24 SET4 GET4 SET4");
  EXPECT_EQ(Decorated(0).substr(Decorated(0).find('$')), "$PortID003");
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  EXPECT_EQ(Name(0), "Replugged Camera");
}

// ManyNodes: 64 capture nodes of vivid before one bridge camera.
TEST(ManyNodes, SixtyFourNodesOfAnotherDriverBeforeTheCameraLeaveOneListedAndNoDescriptorOpen) {
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  const int before = OpenDescriptors();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(GetQRXUVCDevCount(), 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("requests %-34s %.1f ms each\n", "enumeration past 64 vivid nodes", 200 * seconds);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(Decorated(0), "Harrowlens Bridge Camera$PortID001");

}

// Tool: harrowlens itself on the driver, as a user: port 0 "First Camera" (video0) told to hang,
// port 1 "Second Camera" (video2), port 2 "Locked Camera" (video4, only root may open it).
struct ToolRun {
  std::string out, err;
  int code = -1;
};

// Runs the tool and prints the command and what it said, for the record of the guest.
ToolRun Harrowlens(const std::string& args) {
  ToolRun run;
  std::string command = "/bin/harrowlens " + args + " 2>/tmp/tool.err";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  int status = pipe != nullptr ? pclose(pipe) : -1;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (const std::string& line : Lines("/tmp/tool.err")) run.err += line + "\n";
  std::printf("tool $ harrowlens %s\n%s%s(exit %d)\n", args.c_str(), run.out.c_str(), run.err.c_str(), run.code);
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Tool, ListNamesNodesUsbIdsAndUnitsAndTheNodeTheUserMayNotOpen) {
  ASSERT_NE(getuid(), 0u);
  ToolRun run = Harrowlens("list");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "camera 0 \"First Camera\" (/dev/video0): decorated \"First Camera$PortID001\", USB ")) << run.out;
  EXPECT_TRUE(Has(run.out, "camera 1 \"Second Camera\" (/dev/video2)")) << run.out;
  EXPECT_TRUE(Has(run.out, ", extension unit ")) << run.out;
  EXPECT_TRUE(Has(run.out, "not listed: device 2 \"Locked Camera\" (/dev/video4): you may not open /dev/video4: it belongs to group root "
                           "with mode 0600, which no group of yours opens; install a udev rule")) << run.out;
  EXPECT_FALSE(Has(run.out + run.err, "KsProperty")) << "Windows words on Linux";
}

TEST(Tool, AStalledFirstCameraIsNamedAndTheSecondIsReachedByNameAndByNode) {
  for (const char* camera : {"--camera 'Second Camera'", "--camera /dev/video2", ""}) {
    Order(0, "hang 0");
    ToolRun run = Harrowlens(std::string(camera) + " reg read 0xB04D");
    EXPECT_EQ(run.code, 0) << camera << run.err;
    EXPECT_TRUE(Has(run.out, "camera 0 \"Second Camera\" (/dev/video2): register 0xB04D = ")) << camera << run.out;
    EXPECT_TRUE(Has(run.err, "warning: device 0 \"First Camera\" (/dev/video0) was passed over, so positions count without "
                             "it: the probe got no answer within 5 s")) << camera << run.err;
  }
}

// The probe's five requests (GET_LEN 4, SET 4, GET 4, SET 4, GET_LEN 24) answer; the first of the
// attach that ends the enumeration hangs. The library carries on; the command fails.
TEST(Tool, ARequestThatHangsDuringAttachFailsTheCommand) {
  Order(0, "hang 5");
  ToolRun run = Harrowlens("--trace gpio");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "harrowlens: camera 0 \"First Camera\" (/dev/video0): asking for register 0xB04D failed: ")) << run.err;
  EXPECT_TRUE(Has(run.err, "no answer within 5 s (ETIMEDOUT, as ERROR_SEM_TIMEOUT 0x80070079)")) << run.err;
  EXPECT_TRUE(Has(run.err, "UVCIOC_CTRL_QUERY unit ")) << run.err;
}

// The trace in Linux words: every node and what it was, every device and what its probe came
// to, and none of the calls of the library's platform layer.
TEST(Tool, TheTraceShowsEveryNodeAndWhatItWas) {
  ToolRun run = Harrowlens("--trace list");
  EXPECT_EQ(run.code, 0) << run.err;
  for (const char* line : {"trace    /dev/video0: capture node of uvcvideo", "trace    /dev/video1: metadata node of uvcvideo, left out",
                           "trace    device 1 \"Second Camera\" (/dev/video2): a bridge camera",
                           "trace    device 2 \"Locked Camera\" (/dev/video4): passed over: you may not open /dev/video4: ",
                           "trace    /dev/video5: not asked what it is (EACCES), and not its device's first node: left out"})
    EXPECT_TRUE(Has(run.err, line)) << line;
  for (const char* seam : {"CoInitialize", "CreateVideoInputEnum", "ReadString", "BindToObject", "QueryControl", "NodeType"})
    EXPECT_FALSE(Has(run.err, seam)) << seam;
}

TEST(Tool, ARegisterReadIsTracedAsTheDriverSeesIt) {
  ToolRun run = Harrowlens("--trace --camera 1 reg read 0xB04D");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "selector 4 SET_CUR 4 bytes 00 4D B0 00 -> ok")) << run.err;
  EXPECT_TRUE(Has(run.err, "selector 4 GET_CUR 4 bytes -> 00 4D B0 ")) << run.err;
}

TEST(Tool, WatchStoppedBySigintExitsWith130AtOnce) {
  std::remove("/tmp/watch.out");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (std::freopen("/tmp/watch.out", "w", stdout) == nullptr) _exit(126);
    execl("/bin/harrowlens", "harrowlens", "--camera", "1", "watch", "--interval", "60000", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Signalled once it waits: its first line is out.
  for (int i = 0; i < 400 && Lines("/tmp/watch.out").empty(); ++i) usleep(50000);
  usleep(100000);
  const auto sent = std::chrono::steady_clock::now();
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  std::printf("tool watch ended %.3f s after SIGINT\n", seconds);
  for (const std::string& line : Lines("/tmp/watch.out")) std::printf("%s\n", line.c_str());
  EXPECT_LT(seconds, 0.2);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

}  // namespace
