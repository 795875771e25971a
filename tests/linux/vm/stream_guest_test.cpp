// Runs inside the guest of the stream scenario: guest_capture previews the streaming camera
// (port 0, /dev/video0) while this process, on the shipped library, polls the latches every 1 to
// 10 ms and sets autofocus; then the same calls with no stream. Every call's result and the
// requests it made are checked, and each call's cost beside the stream is printed beside its
// cost with none.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harrowlensio.h"

namespace {

constexpr int kFrames = 120;  // 4 s at the camera's 30 frames a second

// The emulated camera's log, read on from where the last read stopped.
struct LogTail {
  std::ifstream in{"/tmp/cam0.log"};
  LogTail() { in.seekg(0, std::ios::end); }
  std::vector<std::string> Next() {
    std::vector<std::string> lines;
    in.clear();
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

bool Starts(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// What reached the camera, from its log lines: the extension-unit requests, the data of its
// SETs ("00 07 81 00"), the sensor writes the bridge made ("3022 03") and the stream's events.
struct Made {
  int requests = 0, refused = 0;
  std::vector<std::string> sets, sensor;
  int streamOn = 0, streamOff = 0;
};

void Add(const std::vector<std::string>& lines, Made* made) {
  for (const std::string& line : lines) {
    if (Starts(line, "class ") && line.find(" if=0 ") != std::string::npos) {
      ++made->requests;
      if (line.find("-> ok") == std::string::npos) ++made->refused;
      if (Starts(line, "class SET_CUR if=0 ")) {
        const std::size_t at = line.find("data=") + 5;
        made->sets.push_back(line.substr(at, line.find(" ->") - at));
      }
    }
    if (Starts(line, "sensor write ")) made->sensor.push_back(line.substr(13, 7));
    made->streamOn += Starts(line, "stream on");
    made->streamOff += Starts(line, "stream off");
  }
}

// One call of the polling cycle. The latch register is preset through the camera's control file
// or holds what the call before left in it.
struct Step {
  const char* call;
  const char* preset;
  int (*run)();
  int result;
  int requests;
  std::vector<std::string> sets;  // empty for autofocus, whose register writes the sensor's show
  std::vector<std::string> sensor;
};

const std::vector<Step>& Cycle() {
  static const std::vector<Step> steps = {
      {"GetSnapLevel", "reg 8107 01", GetSnapLevel, 1, 3, {"00 07 81 00", "20 07 81 00"}, {}},
      {"GetSnapLevel", nullptr, GetSnapLevel, 0, 2, {"00 07 81 00"}, {}},
      {"GetGPIOStatus", "reg 8107 04", GetGPIOStatus, 4, 3, {"00 07 81 00", "20 07 81 00"}, {}},
      {"GetSnapLevel", "reg 8107 05", GetSnapLevel, 1, 3, {"00 07 81 00", "20 07 81 04"}, {}},
      {"GetGPIOStatus", nullptr, GetGPIOStatus, 4, 3, {"00 07 81 00", "20 07 81 00"}, {}},
      {"GetGPIOStatus", "reg 8107 A7", GetGPIOStatus, 5, 3, {"00 07 81 00", "20 07 81 A2"}, {}},
      {"GetSnapLevel", nullptr, GetSnapLevel, 0, 2, {"00 07 81 00"}, {}},
      {"SetOV5640AFMode", nullptr, [] { return SetOV5640AFMode(1); }, 1, 32, {}, {"3000 20", "3000 00", "3023 01", "3022 03"}},
      {"SetOV5640AFMode", nullptr, [] { return SetOV5640AFMode(2); }, 1, 32, {}, {"3000 20", "3000 00", "3023 01", "3022 04"}},
      {"SetOV5640AFTrg", nullptr, SetOV5640AFTrg, 1, 8, {}, {"3022 03"}},
  };
  return steps;
}

struct Phase {
  int calls = 0, wrong = 0;
  std::map<std::string, std::vector<double>> micros;  // each call's time, by export
  Made events;                                        // the stream's events while it ran
};

void Call(const Step& step, LogTail& log, Phase* phase) {
  if (step.preset) std::ofstream("/tmp/cam0.ctl") << step.preset << "\n";
  const auto start = std::chrono::steady_clock::now();
  const int result = step.run();
  phase->micros[step.call].push_back(
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  Made made;
  Add(log.Next(), &made);
  phase->events.streamOn += made.streamOn;
  phase->events.streamOff += made.streamOff;
  ++phase->calls;
  if (result == step.result && made.requests == step.requests && made.refused == 0 &&
      (step.sets.empty() || made.sets == step.sets) && made.sensor == step.sensor)
    return;
  if (++phase->wrong <= 5)
    ADD_FAILURE() << "call " << phase->calls << " " << step.call << " (preset " << (step.preset ? step.preset : "none")
                  << "): result " << result << ", " << made.requests << " requests, " << made.refused << " refused, "
                  << made.sets.size() << " SETs, " << made.sensor.size() << " sensor writes";
}

// The pauses between calls: 1 to 10 ms, the same sequence in both phases.
int Pause(unsigned* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return 1 + static_cast<int>((*seed >> 16) % 10);
}

std::string ReadLine(int fd) {
  std::string line;
  for (char c; ::read(fd, &c, 1) == 1 && c != '\n';) line += c;
  return line;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Capture {
  int frames = 0, lost = -1, repeated = -1, bad = -1;
  double fps = 0, committed = 0, shortestMs = 0, longestMs = 0;
};

TEST(Stream, LatchesAndAutofocusBesideAPreviewLoseNoFrameAndGetEveryAnswerRight) {
  ASSERT_EQ(GetQRXUVCDevCount(), 1);
  LogTail log;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    execl("/bin/guest_capture", "guest_capture", "/dev/video0", std::to_string(kFrames).c_str(), nullptr);
    _exit(127);
  }
  ::close(out[1]);
  const std::string started = ReadLine(out[0]);
  Phase streaming, idle;
  unsigned seed = 1;
  if (started == "capture streaming") {
    for (std::size_t i = 0;; ++i) {
      Call(Cycle()[i % Cycle().size()], log, &streaming);
      pollfd figures{out[0], POLLIN, 0};
      if (::poll(&figures, 1, Pause(&seed)) > 0) break;  // the capture has ended
    }
  }
  const std::string figures = ReadLine(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Made after;
  Add(log.Next(), &after);
  streaming.events.streamOn += after.streamOn;
  streaming.events.streamOff += after.streamOff;
  ASSERT_EQ(started, "capture streaming");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << figures;

  seed = 1;
  for (int i = 0; i < streaming.calls; ++i) {
    Call(Cycle()[static_cast<std::size_t>(i) % Cycle().size()], log, &idle);
    usleep(static_cast<useconds_t>(Pause(&seed)) * 1000);
  }

  Capture c;
  ASSERT_EQ(std::sscanf(figures.c_str(), "capture frames %d lost %d repeated %d bad %d fps %lf committed %lf intervals-ms %lf %lf",
                        &c.frames, &c.lost, &c.repeated, &c.bad, &c.fps, &c.committed, &c.shortestMs, &c.longestMs),
            8)
      << figures;
  std::printf("stream %d frames, %d lost, %d repeated, %d bad, %.2f fps (committed %.2f), %.1f to %.1f ms apart\n",
              c.frames, c.lost, c.repeated, c.bad, c.fps, c.committed, c.shortestMs, c.longestMs);
  std::printf("stream %d calls beside the stream, %d wrong; %d with no stream, %d wrong\n", streaming.calls,
              streaming.wrong, idle.calls, idle.wrong);
  for (const auto& [call, times] : streaming.micros) {
    const double with = Median(times), without = Median(idle.micros[call]);
    std::printf("requests %-34s %6.0f us, idle %6.0f us: %.2f\n", (call + " beside a stream").c_str(), with, without,
                with / without);
    // The stream's work falls inside a call only when the two meet (1.01 measured); a request
    // that waited behind the stream's transfers would cost up to a frame interval.
    EXPECT_LE(with / without, 1.25) << call;
  }

  EXPECT_EQ(c.frames, kFrames);
  EXPECT_EQ(c.lost, 0);
  EXPECT_EQ(c.repeated, 0);
  EXPECT_EQ(c.bad, 0);
  // The guest's clock counts instructions, so the host's load never stretches a frame time; the
  // camera keeps an absolute schedule, so its wake-up latency (under 1 ms) does not add up. The
  // rate over 119 intervals is then within 0.1% of the committed one: a 1% bound fails a single
  // frame sent a whole interval late, the interval bounds a frame half an interval off.
  EXPECT_NEAR(c.fps, c.committed, 0.01 * c.committed);
  EXPECT_GT(c.shortestMs, 500 / c.committed);
  EXPECT_LT(c.longestMs, 1500 / c.committed);
  EXPECT_EQ(streaming.wrong, 0);
  EXPECT_EQ(idle.wrong, 0);
  EXPECT_GE(streaming.calls, kFrames) << "a call every frame interval at least";
  EXPECT_EQ(streaming.events.streamOn, 1);
  EXPECT_EQ(streaming.events.streamOff, 1);
  EXPECT_EQ(idle.events.streamOn + idle.events.streamOff, 0);
}

}  // namespace
