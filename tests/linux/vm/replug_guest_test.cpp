// Runs inside the guest (scenario replug): a bridge camera on port 0 unplugged and plugged in
// again on the same port while it is watched, beside a second camera on port 1 that stays. What
// a watcher of the C++ header costs while the camera stays, against a bare loop of the same
// requests; the header's watcher and harrowlens watch through two replugs, with presses before,
// during and after each gap: every press a user can see reported once, the camera lost and back
// once per replug.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harrowlensio_watcher.hpp"
#include "support/watched_events.h"

namespace {

namespace hx = harrowlensio;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr char kProduct[] = "Harrowlens Bridge Camera";  // port 0

Lines ReadLines(const std::string& path) {
  std::ifstream in(path);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string CameraLog(int port) { return "/tmp/cam" + std::to_string(port) + ".log"; }

// The extension-unit requests that a camera received from line `from` of its log on:
// "SET4 00 07 81 00" for a SET_CUR with its data, "GET4" for a GET_CUR, the query name else.
Lines RequestsOf(int port, std::size_t from) {
  Lines out;
  const Lines log = ReadLines(CameraLog(port));
  for (std::size_t i = from; i < log.size(); ++i) {
    const std::string& line = log[i];
    if (line.rfind("class ", 0) != 0 || line.find(" unit=0 ") != std::string::npos) continue;
    std::string query = line.substr(6, line.find(' ', 6) - 6);
    const std::size_t data = line.find("data=");
    if (query == "SET_CUR") out.push_back("SET4 " + line.substr(data + 5, line.find(" ->") - data - 5));
    else out.push_back(query == "GET_CUR" ? "GET4" : query);
  }
  return out;
}
std::size_t LogLines(int port) { return ReadLines(CameraLog(port)).size(); }

// A press of the snapshot button, which the camera takes at its next extension-unit request;
// while it is unplugged nobody takes it (a camera plugged in again drops it).
void Press() { std::ofstream("/tmp/cam0.ctl") << "reg 8107 01\n"; }

int VideoNodes() {
  int n = 0;
  if (DIR* dir = ::opendir("/sys/class/video4linux")) {
    while (const dirent* entry = ::readdir(dir)) n += std::strncmp(entry->d_name, "video", 5) == 0;
    ::closedir(dir);
  }
  return n;
}

bool WaitForNodes(int count) {
  for (int i = 0; i < 200 && VideoNodes() != count; ++i) usleep(50000);
  return VideoNodes() == count;
}

// Unplugs port 0's camera (its capture and metadata nodes go), then plugs it in again on the
// same port: a new emulator process, a new device with the same descriptors.
void Unplug() {
  const int before = VideoNodes();
  const int detach = ::open("/sys/devices/platform/vhci_hcd.0/detach", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(detach, 0);
  ASSERT_EQ(::write(detach, "0", 1), 1);
  ::close(detach);
  ASSERT_TRUE(WaitForNodes(before - 2));
}
void Plug() {
  const int before = VideoNodes();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/uvc_emulator", "uvc_emulator", "--port", "0", "--layout", "bridge", "--product", kProduct, "--log",
          "/tmp/cam0.log", "--control", "/tmp/cam0.ctl", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForNodes(before + 2));
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Two seconds of a watcher at 50 ms on a camera that stays, then two of a bare loop sending the
// same two requests as often on the same node: the watcher's requests are its latch reads alone,
// and its CPU time, extrapolated from the two seconds to an hour, beside the loop's. The guest's
// clock counts its instructions, so that both are the guest's own work whatever loads the host.
TEST(Replug, AWatcherAt50MsSendsItsLatchReadsAloneAndCostsAboutWhatABareLoopCosts) {
  const std::vector<hx::CameraInfo> list = hx::cameras();  // camera 0 attached
  ASSERT_EQ(list.front().name, kProduct);
  constexpr auto kRun = 2s;
  constexpr auto kInterval = 50ms;
  const std::size_t from = LogLines(0), otherFrom = LogLines(1);
  double watcherCpu = CpuSeconds();
  {
    hx::Watcher watcher(list.front(), [](const hx::Event&) {}, kInterval);
    std::this_thread::sleep_for(kRun);
  }
  watcherCpu = CpuSeconds() - watcherCpu;
  const Lines requests = RequestsOf(0, from);
  const std::size_t polls = requests.size() / 2;
  EXPECT_GE(polls, 35u);
  EXPECT_LE(polls, 41u);
  EXPECT_EQ(requests.size(), 2 * polls);
  for (std::size_t i = 0; i + 1 < requests.size(); i += 2)
    ASSERT_EQ(Lines(requests.begin() + i, requests.begin() + i + 2), (Lines{"SET4 00 07 81 00", "GET4"})) << i;
  EXPECT_EQ(RequestsOf(1, otherFrom), Lines{}) << "the other camera";

  // The same by hand: SET_CUR of the latch's register block and GET_CUR, unit 2 selector 4.
  const int fd = ::open("/dev/video0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  double bareCpu = CpuSeconds();
  std::thread bare([fd, kInterval, kRun] {
    std::uint8_t ask[4] = {0x00, 0x07, 0x81, 0x00}, value[4] = {};
    for (auto until = std::chrono::steady_clock::now() + kRun; std::chrono::steady_clock::now() < until;) {
      uvc_xu_control_query set{2, 4, UVC_SET_CUR, 4, ask}, get{2, 4, UVC_GET_CUR, 4, value};
      ::ioctl(fd, UVCIOC_CTRL_QUERY, &set);
      ::ioctl(fd, UVCIOC_CTRL_QUERY, &get);
      std::this_thread::sleep_for(kInterval);
    }
  });
  bare.join();
  bareCpu = CpuSeconds() - bareCpu;
  ::close(fd);
  const double seconds = std::chrono::duration<double>(kRun).count(), perHour = 3600 / seconds;
  std::printf("requests %-34s %.2f s CPU per hour (%.2f ms in a %.0f s run, times %.0f; %zu polls of 2 requests)\n",
              "watcher at 50 ms, camera present", watcherCpu * perHour, watcherCpu * 1e3, seconds, perHour, polls);
  std::printf("requests %-34s %.2f s CPU per hour (%.2f ms in a %.0f s run, times %.0f)\n", "bare loop of the same requests",
              bareCpu * perHour, bareCpu * 1e3, seconds, perHour);
#ifndef __SANITIZE_ADDRESS__
  // An enumeration a poll would cost some ten times the loop.
  EXPECT_LT(watcherCpu, 3 * bareCpu);
#endif
}

TEST(Replug, TheCppHeadersWatcherSeesTheCameraLostAndBackThroughTheSystemsDeviceNodes) {
  std::vector<hx::CameraInfo> list = hx::cameras();
  ASSERT_EQ(list.front().name, kProduct);
  hltest::WatchedEvents seen;
  hx::Watcher watcher(list.front(), seen.Callback(), 50ms);
  std::size_t events = 0;
  for (int replug = 0; replug < 2; ++replug) {
    Press();
    seen.WaitFor(++events, 20s);
    Unplug();
    seen.WaitFor(++events, 20s);
    Press();  // nobody takes it
    usleep(300000);
    Plug();
    seen.WaitFor(++events, 20s);
  }
  Press();
  const Lines words = seen.WaitFor(++events, 20s);
  watcher.stop();
  hx::detach_all();  // the library's references to the camera go: harrowlens alone holds it next
  Lines kinds;  // the positions left out: the camera may come back at another node
  for (const std::string& word : words) {
    std::printf("watcher %s\n", word.c_str());
    const std::size_t name = word.find(std::string("(\"") + kProduct + "\"): ");
    kinds.push_back(name == std::string::npos ? word : word.substr(name + std::strlen(kProduct) + 6));
  }
  const std::string pressed = "snapshot pressed", lost = "lost: no longer listed by the enumeration";
  ASSERT_EQ(kinds.size(), 7u);
  for (std::size_t i : {2u, 5u}) EXPECT_EQ(kinds[i].rfind("back: listed again at position ", 0), 0u) << kinds[i];
  kinds[2] = kinds[5] = "back";
  EXPECT_EQ(kinds, (Lines{pressed, lost, "back", pressed, lost, "back", pressed}));
}

// harrowlens watch, run as a user runs it, through two replugs; stopped by SIGINT at the end.
TEST(Replug, HarrowlensWatchSaysLostAndBackTwiceAndEveryPressOnce) {
  std::remove("/tmp/replug.out");
  const pid_t tool = fork();
  ASSERT_GE(tool, 0);
  if (tool == 0) {
    if (std::freopen("/tmp/replug.out", "w", stdout) == nullptr) _exit(126);
    execl("/bin/harrowlens", "harrowlens", "watch", "--interval", "50", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto count = [](const char* what) {
    const Lines lines = ReadLines("/tmp/replug.out");
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
  };
  const auto waitFor = [&](const char* what, long n) {
    for (int i = 0; i < 400 && count(what) < n; ++i) usleep(50000);
    return count(what);
  };
  ASSERT_EQ(waitFor("watching every 50 ms", 1), 1);
  long presses = 0;
  for (long replug = 1; replug <= 2; ++replug) {
    Press();
    ASSERT_EQ(waitFor("snapshot button pressed", ++presses), presses);
    Unplug();
    ASSERT_EQ(waitFor("camera lost", replug), replug);
    Press();  // nobody takes it
    usleep(300000);
    Plug();
    ASSERT_EQ(waitFor("camera back", replug), replug);
  }
  Press();
  ASSERT_EQ(waitFor("snapshot button pressed", ++presses), presses);
  usleep(200000);
  const auto sent = std::chrono::steady_clock::now();
  kill(tool, SIGINT);
  int status = 0;
  waitpid(tool, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  for (const std::string& line : ReadLines("/tmp/replug.out")) std::printf("tool %s\n", line.c_str());
  std::printf("tool watch ended %.3f s after SIGINT\n", seconds);
  EXPECT_EQ(count("snapshot button pressed"), 3);
  EXPECT_EQ(count("camera lost: "), 2);
  EXPECT_EQ(count("camera back: listed again"), 2);
  EXPECT_EQ(count("stopped after 3 events"), 1);
  EXPECT_LT(seconds, 0.2);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

}  // namespace
