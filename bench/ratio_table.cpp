// Runs the benchmarks and turns them into ratios taken within the one run, each against its
// bound: repetitions in random order, and of each benchmark its least disturbed repetition, so
// that load on the machine moves both sides of a ratio alike. --check runs a short
// version that only prints the table and exits 1 when a ratio crosses its bound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {
void RegisterAll();
}

namespace {

// Library time per request against one bare call through the table: the library's work per
// request must stay a small multiple of a function call, far below the wire's 0.25 ms. Today 5 to
// 7, and 9 for SetGPIO9Level, whose one request carries the export's lock and guard alone. The
// bound leaves room for a loaded machine and another processor; the allocation count catches a
// heap block per request exactly.
constexpr double kPerRequestBound = 15.0;
constexpr double kLinearBound = 1.20;
// The simulated platform against the answering table: without its call log a platform call still
// takes the world's lock, so that threads may call it at once (two atomic operations, about 7 ns
// on the machine measured, near the library's whole work on a request), and walks the model. A
// camera call costs 1.8 to 2.6 times the answering table's bare returns, an enumeration (some 22
// platform calls per camera, whose locks alone cost what the answering table's whole enumeration
// does) 2.5 to 3.1. The bound leaves room for another processor and catches a call log or a heap
// block per call coming back (they cost 5 to 9 times).
constexpr double kSimulatedBound = 4.0;

struct Figure {
  double ns = 0;           // CPU time per call, the least over the repetitions
  double allocs = 0;       // per call, the mean over the repetitions, so that one allocation shows
  double requests = -1;    // per call, the mean; -1: not counted
  double linearity = -1;   // the median over the repetitions; -1: not measured
  double bareCalls = -1;   // time per call in bare requests' times, the median; -1: not measured
};

// Keeps the figures of every benchmark; shows the usual console output unless quiet.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(bool quiet) : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular), quiet_(quiet) {}
  bool ReportContext(const Context& context) override { return quiet_ || ConsoleReporter::ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool aggregate = run.run_type == Run::RT_Aggregate;
      Figure& f = figures[run.run_name.function_name];
      if (single || (aggregate && run.aggregate_name == "min")) f.ns = run.GetAdjustedCPUTime();
      if (single || (aggregate && run.aggregate_name == "median")) {
        if (auto l = run.counters.find("linearity"); l != run.counters.end()) f.linearity = l->second.value;
        if (auto b = run.counters.find("bare calls"); b != run.counters.end()) f.bareCalls = b->second.value;
      }
      if (!single && !(aggregate && run.aggregate_name == "mean")) continue;
      if (auto a = run.counters.find("allocs"); a != run.counters.end()) f.allocs = a->second.value;
      if (auto r = run.counters.find("requests"); r != run.counters.end()) f.requests = r->second.value;
    }
    if (!quiet_) ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Figure> figures;

 private:
  bool quiet_;
};

struct Row {
  std::string figure;
  double value;
  std::string bound;
  bool ok;
};

// The requests the library fixes for each call on an attached camera whose registers read 0x00
// (or 0x05 where latched): a register read is a SET, a length query and a GET.
const std::map<std::string, double> kFixedRequests = {
    {"GetSnapLevel", 3}, {"GetSnapLevel/latched", 4}, {"GetGPIOStatus", 3}, {"GetGPIOStatus/latched", 4},
    {"SetGPIO9Level", 1}, {"SetOV5640AFMode", 36}, {"SetOV5640AFTrg", 9}, {"AttachUVCDeviceByIndex", 4},
    {"RegRead", 3}, {"RegReadModifyWrite", 4}, {"GetDevFriendlyNameByIndex", 0},
    // Per camera a read, a write and a length query; then the attach of position 0.
    {"GetQRXUVCDevCount/1", 5 * 1 + 4}, {"GetQRXUVCDevCount/8", 5 * 8 + 4}, {"GetQRXUVCDevCount/64", 5 * 64 + 4},
    {"GetQRXUVCDevCount/512", 5 * 512 + 4},
};

// The calls that must not reach the heap, on each platform.
const char* const kNoHeapCalls[] = {"GetSnapLevel", "GetSnapLevel/latched", "GetGPIOStatus", "GetGPIOStatus/latched",
                                    "SetGPIO9Level", "SetOV5640AFMode", "SetOV5640AFTrg", "AttachUVCDeviceByIndex",
                                    "RegRead", "RegReadModifyWrite", "GetDevFriendlyNameByIndex"};
const char* const kLogLines[] = {"log/line/open", "log/line/closed", "log/line/filtered"};

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

std::vector<Row> Rows(const std::map<std::string, Figure>& f) {
  std::vector<Row> rows;
  auto has = [&](const std::string& name) { return f.count(name) != 0; };
  for (const auto& [call, fixed] : kFixedRequests) {
    const std::string name = "answering/" + call;
    if (!has(name) || fixed == 0 || f.at(name).bareCalls < 0) continue;
    double ratio = f.at(name).bareCalls / fixed;
    rows.push_back({"time per request / bare call: " + call, ratio, "<= " + Fixed(kPerRequestBound, 1),
                    ratio <= kPerRequestBound});
  }
  // From turns of both sizes in alternation. Not on the simulated camera: each of its cameras
  // holds 128 KiB of register file and serial memory, so at 512 cameras its cost per camera
  // follows the machine's caches, not the library; its enumeration of 512 cameras is bounded
  // against the answering table's below.
  const std::string paired = "answering/enumeration 512 against 8";
  if (has(paired) && f.at(paired).linearity >= 0) {
    double ratio = f.at(paired).linearity;
    rows.push_back({"enumeration per camera, 512 / 8 cameras: answering", ratio, "<= " + Fixed(kLinearBound, 2),
                    ratio <= kLinearBound});
  }
  for (const auto& [call, fixed] : kFixedRequests) {
    if (!has("answering/" + call) || !has("simulated/" + call)) continue;
    double ratio = f.at("simulated/" + call).ns / f.at("answering/" + call).ns;
    rows.push_back({"simulated / answering table: " + call, ratio, "<= " + Fixed(kSimulatedBound, 1),
                    ratio <= kSimulatedBound});
  }
  for (const char* table : {"answering", "simulated"}) {
    for (const char* call : kNoHeapCalls) {
      const std::string name = std::string(table) + "/" + call;
      if (!has(name)) continue;
      rows.push_back({std::string("heap allocations per call: ") + name, f.at(name).allocs, "= 0",
                      f.at(name).allocs == 0});
    }
  }
  for (const char* line : kLogLines) {
    if (!has(line)) continue;
    rows.push_back({std::string("heap allocations per line: ") + line, f.at(line).allocs, "= 0", f.at(line).allocs == 0});
  }
  for (const auto& [call, fixed] : kFixedRequests) {
    const std::string name = "answering/" + call;
    if (!has(name) || f.at(name).requests < 0) continue;
    double got = f.at(name).requests;
    // A call the library fixes at no request shows the count itself.
    double value = fixed == 0 ? got : got / fixed;
    bool ok = std::fabs(fixed == 0 ? got : value - 1.0) < 0.005;
    rows.push_back({"requests / fixed count: " + call + " (" + Fixed(fixed, 0) + ")", value,
                    fixed == 0 ? "= 0" : "= 1.00", ok});
  }
  return rows;
}

void Print(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const Row& r : rows) width = std::max(width, r.figure.size());
  std::printf("| %-*s | %8s | %7s | %-7s |\n", static_cast<int>(width), "figure", "value", "bound", "state");
  std::printf("|%s|----------|---------|---------|\n", std::string(width + 2, '-').c_str());
  for (const Row& r : rows) {
    const char* state = r.ok ? "ok" : "FAIL";
    std::printf("| %-*s | %8.2f | %7s | %-7s |\n", static_cast<int>(width), r.figure.c_str(), r.value, r.bound.c_str(),
                state);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  bool filtered = false;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0)
      check = true;
    else
      args.push_back(argv[i]);
    filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
  }
  // Repetitions in random order, so that a burst of load falls on both sides of a ratio.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static char shortReps[] = "--benchmark_repetitions=9";
  static char shortTime[] = "--benchmark_min_time=0.01";
  static char fullReps[] = "--benchmark_repetitions=9";
  static char fullTime[] = "--benchmark_min_time=0.1";
  args.insert(args.begin() + 1, {interleave, aggregates, check ? shortReps : fullReps, check ? shortTime : fullTime});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  bench::RegisterAll();
  Collector collector(check);
  if (filtered) {
    benchmark::RunSpecifiedBenchmarks(&collector);
  } else {
    // The library on the answering table first: the simulated platform's heap churn (its call
    // log, its objects) leaves the allocator's free lists scattered, which slows the library's
    // own allocations in enumeration after it.
    benchmark::RunSpecifiedBenchmarks(&collector, "^(answering|log)/");
    benchmark::RunSpecifiedBenchmarks(&collector, "^simulated/");
  }
  benchmark::Shutdown();

  std::vector<Row> rows = Rows(collector.figures);
  std::printf("\n");
  Print(rows);
  int failed = 0;
  for (const Row& r : rows) failed += !r.ok;
  if (failed > 0) std::printf("\n%d figure(s) crossed their bound\n", failed);
  return failed > 0 ? 1 : 0;
}
