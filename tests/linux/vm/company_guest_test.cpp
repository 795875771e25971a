// Runs inside the guest of the company scenario: two programs on one emulated bridge camera
// (port 0), each with its own GetQRXUVCDevCount, on the real driver. A latch poller beside the
// tool's register read, beside a program that enumerates and beside one that attaches; two
// programs setting autofocus. With nothing pressed every latch read must answer 0, every other
// answer must be what a lone program gets, and the bridge must be left as a lone program leaves
// it; every I2C transfer the bridge starts must be one of autofocus's own, in whole sequences.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "harrowlensio.h"

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

Lines ReadLines(const std::string& path) {
  std::ifstream in(path);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void Order(const std::string& text) { std::ofstream("/tmp/cam0.ctl") << text << "\n"; }

// The camera's log lines from line `from` on that start with prefix.
Lines CameraLines(std::size_t from, const std::string& prefix) {
  Lines found;
  const Lines lines = ReadLines("/tmp/cam0.log");
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) found.push_back(lines[i]);
  return found;
}

// The data of the register window's SETs that write reg ("20 4D B0 07").
Lines WritesOf(std::size_t from, const std::string& regLowHigh) {
  Lines data;
  for (const std::string& line : CameraLines(from, "class SET_CUR if=0 unit=2 sel=4 ")) {
    const std::size_t at = line.find("data=20 " + regLowHigh);
    if (at != std::string::npos) data.push_back(line.substr(at + 5, 11));
  }
  return data;
}

// How many of the writes are not the one a lone program makes.
int Wrong(const Lines& writes, const std::string& right) {
  int wrong = 0;
  for (const std::string& data : writes) wrong += data != right;
  return wrong;
}

int Count(const std::string& path, const std::string& part) {
  int n = 0;
  for (const std::string& line : ReadLines(path)) n += line.find(part) != std::string::npos;
  return n;
}

// What the programs share: when to stop, what the poller saw, what the other programs did.
struct Shared {
  std::atomic<int> stop{0};
  std::atomic<long> calls{0}, wrong{0};
  std::atomic<long> longestUs{0};  // the poller's longest call
  std::atomic<long> done{0};       // the other programs' calls
};

// How long each pair of programs runs side by side.
constexpr double kSeconds = 1.5;

Shared* NewShared() {
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) Shared;
}

// Another program: a child with its own enumeration and log, which runs body until told to
// stop (or once, for a body that ends by itself), then detaches.
template <typename Body>
pid_t Program(const char* log, Body body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::remove(log);
  LOG_Init(log);
  const int listed = GetQRXUVCDevCount();
  const int status = listed == 1 ? body() : 100 + listed;
  DetachUVCDeviceALL();
  LOG_UNInit();
  _exit(status);
}

int Ended(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A latch poller as a host writes one: every millisecond or so, the latches. Nothing is
// pressed, so every answer but 0 is a phantom event. Returns once it polls.
pid_t Poller(Shared* shared) {
  const pid_t pid = Program("/tmp/poller.log", [shared] {
    while (shared->stop == 0) {
      const auto start = Clock::now();
      if (GetGPIOStatus() != 0) ++shared->wrong;
      const long us = static_cast<long>(SecondsSince(start) * 1e6);
      if (us > shared->longestUs) shared->longestUs = us;
      ++shared->calls;
      usleep(1000);
    }
    return 0;
  });
  for (int i = 0; i < 5000 && shared->calls < 5; ++i) usleep(1000);
  return pid;
}

// Runs call for kSeconds, counting into done; the number of calls that did not answer ok.
template <typename Call>
int ForAWhile(Shared* shared, Call call) {
  int wrong = 0;
  for (const auto start = Clock::now(); SecondsSince(start) < kSeconds; ++shared->done) wrong += call() ? 0 : 1;
  return wrong;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pclose(pipe) != 0) out += "(failed)";
  }
  return out;
}

// The bridge's attach register as a lone program leaves it: the preset 0x05 with the attach bit.
constexpr char kB04DPreset[] = "reg B04D 05";
constexpr char kB04DAttached[] = "20 4D B0 07";

class Company : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_ = NewShared();
    ASSERT_NE(shared_, nullptr);
    Order(kB04DPreset);
    mark_ = ReadLines("/tmp/cam0.log").size();
  }
  void TearDown() override { munmap(shared_, sizeof(Shared)); }

  // Stops the poller and checks what it saw and what it wrote.
  void CheckPoller(pid_t poller, const char* beside) {
    shared_->stop = 1;
    EXPECT_EQ(Ended(poller), 0) << beside;
    const int refused = Count("/tmp/poller.log", "another program held the camera");
    const std::size_t cleared = WritesOf(mark_, "07 81").size();
    std::printf("company poller beside %-24s %5ld calls, %ld wrong, %zu latch writes, %d refused, longest call %.1f ms\n",
                beside, shared_->calls.load(), shared_->wrong.load(), cleared, refused, shared_->longestUs.load() / 1000.0);
    EXPECT_GT(shared_->calls, 0) << beside;
    EXPECT_EQ(shared_->wrong, 0) << beside << ": phantom events";
    EXPECT_EQ(cleared, 0u) << beside << ": a latch cleared that was never set";
    EXPECT_EQ(refused, 0) << beside;
    // Each program has its turn: one that asks again at once does not keep the other waiting.
    EXPECT_LT(shared_->longestUs, 1000000) << beside;
  }

  Shared* shared_ = nullptr;
  std::size_t mark_ = 0;
};

TEST_F(Company, ALatchPollerBesideTheToolsRegisterRead) {
  const pid_t poller = Poller(shared_);
  int right = 0, runs = 0;
  std::string wrong;
  const auto start = Clock::now();
  for (; SecondsSince(start) < kSeconds; ++runs) {
    const std::string out = Output("/bin/harrowlens reg read 0xB04D 2>&1");
    if (out.find("register 0xB04D = 0x07\n") != std::string::npos && out.find("(failed)") == std::string::npos) ++right;
    else if (wrong.empty()) wrong = out;
  }
  std::printf("company tool reg read 0xB04D         %d of %d right in %.1f s\n", right, runs, SecondsSince(start));
  EXPECT_EQ(right, runs) << wrong;
  CheckPoller(poller, "the tool's reg read");
  EXPECT_EQ(Wrong(WritesOf(mark_, "4D B0"), kB04DAttached), 0);
}

TEST_F(Company, ALatchPollerBesideAnEnumeratingProgram) {
  const pid_t poller = Poller(shared_);
  Shared* shared = shared_;
  const pid_t enumerator =
      Program("/tmp/enumerator.log", [shared] { return ForAWhile(shared, [] { return GetQRXUVCDevCount() == 1; }); });
  EXPECT_EQ(Ended(enumerator), 0) << "enumerations that did not list the camera";
  std::printf("company enumerations                  %ld\n", shared_->done.load());
  CheckPoller(poller, "an enumerating program");
  const Lines attaches = WritesOf(mark_, "4D B0"), setups = WritesOf(mark_, "0F 81");
  const int wrongAttaches = Wrong(attaches, kB04DAttached), wrongSetups = Wrong(setups, "20 0F 81 24");
  std::printf("company enumerations' writes          %zu attach, %d wrong; %zu probe setup, %d wrong\n", attaches.size(),
              wrongAttaches, setups.size(), wrongSetups);
  EXPECT_GE(static_cast<long>(attaches.size()), shared_->done.load());
  EXPECT_EQ(wrongAttaches, 0);
  EXPECT_EQ(wrongSetups, 0);
}

TEST_F(Company, ALatchPollerBesideAnAttachingProgram) {
  const pid_t poller = Poller(shared_);
  Shared* shared = shared_;
  const pid_t attacher =
      Program("/tmp/attacher.log", [shared] { return ForAWhile(shared, [] { return AttachUVCDeviceByIndex(0) == 1; }); });
  EXPECT_EQ(Ended(attacher), 0);
  CheckPoller(poller, "an attaching program");
  const Lines attaches = WritesOf(mark_, "4D B0");
  EXPECT_GE(static_cast<long>(attaches.size()), shared_->done.load());
  const int wrong = Wrong(attaches, kB04DAttached);
  std::printf("company attach write-backs            %zu, %d wrong\n", attaches.size(), wrong);
  EXPECT_EQ(wrong, 0) << "the attach register is left misconfigured";
}

// The I2C transfers the bridge started, split into autofocus's own sequences: a mode is
// 3000:=20, 3000:=00, 3023:=01, 3022:=03 or 04; a trigger 3022:=03. Anything else is wrong.
int WrongTransfers(const Lines& writes, int* sequences) {
  int wrong = 0;
  for (std::size_t i = 0; i < writes.size();) {
    const bool mode = i + 3 < writes.size() && writes[i] == "3000 20 00" && writes[i + 1] == "3000 00 00" &&
                      writes[i + 2] == "3023 01 00" && (writes[i + 3] == "3022 03 00" || writes[i + 3] == "3022 04 00");
    if (mode) {
      i += 4;
      ++*sequences;
    } else if (writes[i] == "3022 03 00") {
      i += 1;
      ++*sequences;
    } else {
      ++wrong;
      ++i;
    }
  }
  return wrong;
}

TEST_F(Company, TwoProgramsSettingAutofocus) {
  Shared* shared = shared_;
  const auto focus = [shared](unsigned mode) {
    return [shared, mode] { return ForAWhile(shared, [mode] { return SetOV5640AFMode(mode) + SetOV5640AFTrg() == 2; }); };
  };
  const pid_t first = Program("/tmp/focus1.log", focus(1));
  const pid_t second = Program("/tmp/focus2.log", focus(2));
  EXPECT_EQ(Ended(first), 0);
  EXPECT_EQ(Ended(second), 0);
  Lines writes;
  for (const std::string& line : CameraLines(mark_, "sensor write ")) writes.push_back(line.substr(13));
  int sequences = 0;
  const int wrong = WrongTransfers(writes, &sequences);
  std::printf("company autofocus of two programs     %zu I2C writes started, %d in %d whole sequences, %d wrong\n",
              writes.size(), static_cast<int>(writes.size()) - wrong, sequences, wrong);
  EXPECT_EQ(static_cast<long>(writes.size()), 5 * shared_->done.load());
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(sequences, 2 * shared_->done.load());
}

}  // namespace
