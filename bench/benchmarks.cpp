// Every export, a register read and read-modify-write, a name copy, enumeration of 1 to 512
// cameras and a log line, each on the answering table (the library's own cost) and, where a
// platform is involved, on the simulated camera. Each run counts its heap allocations and, on
// the answering table, its extension-unit requests, per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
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

constexpr std::uint8_t LATCHES_SET = 0x05;
// The simulated platform logs every call; emptying the log now and then keeps its memory bounded,
// and what that costs belongs to the simulated platform.
constexpr int SIM_LOG_CLEAR_PERIOD = 1024;

// A fresh world of cameras bridge cameras, enumerated, the first attached.
void World(Platform p, int cameras) {
  DetachUVCDeviceALL();
  if (p == Platform::Answering) {
    answering::Install(cameras);
  } else {
    sim::Install();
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
  for (sim::Device& d : sim::TheWorld().devices) d.bridge.regs[0x8107] = d.bridge.regs[0xB482] = value;
}

// Runs call in the timed loop after one warm-up call, and reports allocations and requests per call.
template <typename Call>
void Measure(benchmark::State& state, Platform p, Call call) {
  call();
  const std::uint64_t allocations = hltest::AllocationCount();
  const std::uint64_t requests = answering::Requests();
  int sinceClear = 0;
  for (auto _ : state) {
    call();
    if (p == Platform::Simulated && ++sinceClear == SIM_LOG_CLEAR_PERIOD) {
      sim::TheWorld().calls.clear();
      sinceClear = 0;
    }
  }
  using benchmark::Counter;
  state.counters["allocs"] = Counter(static_cast<double>(hltest::AllocationCount() - allocations), Counter::kAvgIterations);
  if (p == Platform::Answering)
    state.counters["requests"] = Counter(static_cast<double>(answering::Requests() - requests), Counter::kAvgIterations);
  sim::TheWorld().calls.clear();
}

// A camera call on one attached camera whose registers all read value.
template <typename Call>
void Camera(benchmark::State& state, Platform p, std::uint8_t value, Call call) {
  World(p, 1);
  SetRegisters(p, value);
  Measure(state, p, [&] {
    // A read-modify-write clears the latch it found; the simulated bridge gets it back at once.
    if (p == Platform::Simulated && value != 0) sim::TheWorld().devices[0].bridge.regs[0x8107] = value;
    benchmark::DoNotOptimize(call());
  });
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
    Camera(s, q, LATCHES_SET, [] { return GetSnapLevel(); });
  });
  add("GetGPIOStatus", [](benchmark::State& s, Platform q) { Camera(s, q, 0, [] { return GetGPIOStatus(); }); });
  add("GetGPIOStatus/latched", [](benchmark::State& s, Platform q) {
    Camera(s, q, LATCHES_SET, [] { return GetGPIOStatus(); });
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
      if (q == Platform::Simulated) sim::TheWorld().calls.clear();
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

// One KsProperty through the table, as the library makes them: the cost a request cannot go below.
void BareRequest(benchmark::State& state) {
  answering::Install(1);
  const platform::Table* volatile table = &answering::Table();
  std::uint8_t header[32] = {};
  std::uint8_t data[4] = {};
  std::uint32_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->ksProperty(answering::Control(), header, sizeof header, data, sizeof data, &count));
    benchmark::ClobberMemory();
  }
}

}  // namespace

namespace bench {

void RegisterAll() {
  static const LogFile logFile;
  Add("answering/bare KsProperty", BareRequest);
  Register("answering", Platform::Answering);
  Register("simulated", Platform::Simulated);
  RegisterLog(logFile);
}

}  // namespace bench
