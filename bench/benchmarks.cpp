// Every export, a register read and read-modify-write, a name copy, enumeration of 1 to 512
// cameras and a log line, each on the answering table (the library's own cost) and, where a
// platform is involved, on the simulated camera. Each run counts its heap allocations and, on
// the answering table, its extension-unit requests, per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "answering_table.h"
#include "harrowlensio.h"
#include "log/log.h"
#include "platform/sim/sim.h"
#include "support/alloc_fault.h"
#include "xu/registers.h"

namespace {

enum class Platform { Answering, Simulated };

constexpr std::uint8_t kLatchesSet = hl::LATCH_SNAPSHOT | hl::LATCH_GPIO;

// A fresh world of cameras bridge cameras, enumerated, the first attached.
void World(Platform p, int cameras) {
  DetachUVCDeviceALL();
  if (p == Platform::Answering) {
    answering::Install(cameras);
  } else {
    // Without the call log, as the simulated libraries run.
    sim::Install(sim::CallLog::Off);
    for (int i = 0; i < cameras; ++i) sim::AddDevice(sim::BridgeCamera());
  }
  GetQRXUVCDevCount();
}

// The register every read answers, for the read-modify-write cases.
void SetRegisters(Platform p, std::uint8_t value) {
  if (p == Platform::Answering) {
    answering::SetRegisterValue(value);
    return;
  }
  for (sim::Device& d : sim::TheWorld().devices)
    d.bridge.regs[hl::REG_LATCH_STATUS] = d.bridge.regs[hl::REG_I2C_CONTROL] = value;
}

// Runs call in the timed loop after one warm-up call, and reports allocations and requests per call.
template <typename Call>
void Measure(benchmark::State& state, Platform p, Call call) {
  call();
  const std::uint64_t allocations = hltest::AllocationCount();
  const std::uint64_t requests = answering::Requests();
  for (auto _ : state) call();
  using benchmark::Counter;
  state.counters["allocs"] = Counter(static_cast<double>(hltest::AllocationCount() - allocations), Counter::kAvgIterations);
  if (p == Platform::Answering)
    state.counters["requests"] = Counter(static_cast<double>(answering::Requests() - requests), Counter::kAvgIterations);
}

std::uint8_t gHeader[32];
std::uint8_t gData[4];
std::uint32_t gCount;

// One KsProperty through the table, as the library makes them: the cost a request cannot go below.
void BareRequest(const platform::Table* table) {
  benchmark::DoNotOptimize(table->ksProperty(answering::Control(), gHeader, sizeof gHeader, gData, sizeof gData, &gCount));
  benchmark::ClobberMemory();
}

// Short turns of call and of bare requests in alternation, outside the timed loop, so that both
// meet the same machine: the quickest turn of each (a disturbed turn is only ever slower), the
// call's time per call against the bare request's, as a counter.
template <typename Call>
void AgainstBareRequest(benchmark::State& state, Call call) {
  constexpr int kTurns = 32, kCalls = 64, kBare = 1024;
  const platform::Table* volatile table = &answering::Table();
  using Clock = std::chrono::steady_clock;
  double callBest = 1e300, bareBest = 1e300;
  for (int turn = 0; turn < kTurns; ++turn) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kBare; ++i) BareRequest(table);
    const Clock::time_point t2 = Clock::now();
    callBest = std::min(callBest, std::chrono::duration<double>(t1 - t0).count() / kCalls);
    bareBest = std::min(bareBest, std::chrono::duration<double>(t2 - t1).count() / kBare);
  }
  state.counters["bare calls"] = callBest / bareBest;
}

// A camera call on one attached camera whose registers all read value.
template <typename Call>
void Camera(benchmark::State& state, Platform p, std::uint8_t value, Call call) {
  World(p, 1);
  SetRegisters(p, value);
  auto once = [&] {
    // A read-modify-write clears the latch it found; the simulated bridge gets it back at once.
    if (p == Platform::Simulated && value != 0) sim::TheWorld().devices[0].bridge.regs[hl::REG_LATCH_STATUS] = value;
    benchmark::DoNotOptimize(call());
  };
  Measure(state, p, once);
  if (p == Platform::Answering) AgainstBareRequest(state, once);
}

// The least of the repetitions: load only ever adds time.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

template <typename Body>
void Add(const std::string& name, Body body) {
  benchmark::RegisterBenchmark(name.c_str(), body)->ComputeStatistics("min", Least);
}

void Register(const char* platformName, Platform p) {
  auto add = [&](const std::string& name, auto body) {
    Add(std::string(platformName) + "/" + name, [p, body](benchmark::State& state) { body(state, p); });
  };
  add("GetSnapLevel", [](benchmark::State& s, Platform q) { Camera(s, q, 0, [] { return GetSnapLevel(); }); });
  add("GetSnapLevel/latched", [](benchmark::State& s, Platform q) {
    Camera(s, q, kLatchesSet, [] { return GetSnapLevel(); });
  });
  add("GetGPIOStatus", [](benchmark::State& s, Platform q) { Camera(s, q, 0, [] { return GetGPIOStatus(); }); });
  add("GetGPIOStatus/latched", [](benchmark::State& s, Platform q) {
    Camera(s, q, kLatchesSet, [] { return GetGPIOStatus(); });
  });
  add("SetGPIO9Level", [](benchmark::State& s, Platform q) { Camera(s, q, 0, [] { return SetGPIO9Level(1); }); });
  add("SetOV5640AFMode", [](benchmark::State& s, Platform q) { Camera(s, q, 0, [] { return SetOV5640AFMode(1); }); });
  add("SetOV5640AFTrg", [](benchmark::State& s, Platform q) { Camera(s, q, 0, [] { return SetOV5640AFTrg(); }); });
  add("AttachUVCDeviceByIndex", [](benchmark::State& s, Platform q) {
    Camera(s, q, 0, [] { return AttachUVCDeviceByIndex(0); });
  });
  add("RegRead", [](benchmark::State& s, Platform q) {
    Camera(s, q, 0, [] {
      std::uint8_t value = 0;
      return hl::RegRead(hl::REG_LATCH_STATUS, value);
    });
  });
  add("RegReadModifyWrite", [](benchmark::State& s, Platform q) {
    Camera(s, q, 0, [] {
      std::uint8_t value = hl::RegReadValue(hl::REG_ATTACH_CONTROL);
      return hl::RegWrite(hl::REG_ATTACH_CONTROL, static_cast<std::uint8_t>(value | 0x02));
    });
  });
  add("GetDevFriendlyNameByIndex", [](benchmark::State& s, Platform q) {
    char name[256];
    Camera(s, q, 0, [&] { return GetDevFriendlyNameByIndex(0, name, sizeof name); });
  });
  add("DetachUVCDeviceALL", [](benchmark::State& s, Platform q) {
    World(q, 1);
    for (auto _ : s) {
      DetachUVCDeviceALL();
      s.PauseTiming();
      GetQRXUVCDevCount();
      s.ResumeTiming();
    }
  });
  for (int cameras : {1, 8, 64, 512}) {
    add("GetQRXUVCDevCount/" + std::to_string(cameras), [cameras](benchmark::State& s, Platform q) {
      World(q, cameras);
      Measure(s, q, [] { benchmark::DoNotOptimize(GetQRXUVCDevCount()); });
    });
  }
}

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// CPU time of turns enumerations of cameras cameras, after one untimed enumeration that detaches
// the other size's list.
double EnumerationTurn(int cameras, int turns) {
  answering::Install(cameras);
  GetQRXUVCDevCount();
  const double start = ThreadCpuNs();
  for (int i = 0; i < turns; ++i) benchmark::DoNotOptimize(GetQRXUVCDevCount());
  return ThreadCpuNs() - start;
}

// Enumerations of 8 and of 512 cameras in alternating turns of about 0.1 ms each, so that both
// sizes meet the same machine: the cost per camera at 512 against that at 8, as a counter.
void EnumerationLinearity(benchmark::State& state) {
  constexpr int kSmall = 8, kLarge = 512, kLargeTurns = 2, kSmallTurns = kLargeTurns * kLarge / kSmall;
  double small = 0, large = 0;
  for (auto _ : state) {
    small += EnumerationTurn(kSmall, kSmallTurns);
    large += EnumerationTurn(kLarge, kLargeTurns);
  }
  state.counters["linearity"] = (large / (kLarge * kLargeTurns)) / (small / (kSmall * kSmallTurns));
}

// A log file of its own in the temporary directory, removed when the run ends.
struct LogFile {
  std::string path;
  LogFile() {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr ? dir : "/tmp") + "/harrowlensio-bench-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
  }
  ~LogFile() { std::remove(path.c_str()); }
};

void RegisterLog(const LogFile& file) {
  const char* path = file.path.c_str();
  auto line = [] { hl::LogMessage(hl::LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "%s fails", "BindToObject"); };
  Add("log/line/open", [=](benchmark::State& s) {
    LOG_Init(path);
    hl::LogSetLevel(hl::LOG_LEVEL_DEBUG);
    Measure(s, Platform::Answering, line);
    LOG_UNInit();
    std::FILE* f = std::fopen(path, "wb");  // keep the file small between runs
    if (f != nullptr) std::fclose(f);
  });
  Add("log/line/closed", [=](benchmark::State& s) {
    hl::LogSetLevel(hl::LOG_LEVEL_DEBUG);
    Measure(s, Platform::Answering, line);
  });
  Add("log/line/filtered", [=](benchmark::State& s) {
    LOG_Init(path);
    hl::LogSetLevel(hl::LOG_LEVEL_ERROR);
    Measure(s, Platform::Answering, line);
    LOG_UNInit();
    hl::LogSetLevel(hl::LOG_LEVEL_DEBUG);
  });
  Add("log/LOG_Init+LOG_UNInit", [=](benchmark::State& s) {
    Measure(s, Platform::Answering, [=] {
      LOG_Init(path);
      LOG_UNInit();
    });
  });
}

void BareRequests(benchmark::State& state) {
  answering::Install(1);
  const platform::Table* volatile table = &answering::Table();
  for (auto _ : state) BareRequest(table);
}

}  // namespace

namespace bench {

void RegisterAll() {
  static const LogFile logFile;
  Add("answering/bare KsProperty", BareRequests);
  Add("answering/enumeration 512 against 8", EnumerationLinearity);
  Register("answering", Platform::Answering);
  Register("simulated", Platform::Simulated);
  RegisterLog(logFile);
}

}  // namespace bench
