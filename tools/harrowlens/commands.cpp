// The commands. Each goes through the exports exactly as a host calls them; the bridge register
// commands, which no export offers, use the library's own register access.
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "harrowlensio.h"
#include "output.h"
#include "scenarios.h"
#include "trace.h"
#include "xu/registers.h"

#if defined(__linux__)
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

#if defined(_WIN32)
#include <process.h>
#endif

namespace harrowlens {
namespace {

// A volatile sig_atomic_t is a type that a signal handler may portably write while the main flow
// reads it. Watch polls it between its steps, and nothing here sets it back to 0.
volatile std::sig_atomic_t gInterrupted = 0;

// The handler does nothing but set the flag, because printing or allocating memory inside a signal
// handler is not allowed in general.
void OnInterrupt(int) { gInterrupted = 1; }

std::string Hex(unsigned value, int digits) {
  char text[16];
  // The star takes its width from digits, so Hex(0x1A, 4) gives "0x001A". The width is a minimum:
  // a larger value is printed in full.
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Calls an export with its trace line before and its result after.
template <typename Call>
int Traced(const std::string& call, Call function) {
  // The first line goes out before the call, so that what is traced during the call appears
  // between the two lines, and a call that never returns can still be named.
  TraceExport(call);
  int result = function();
  TraceExport(call + " = " + std::to_string(result));
  return result;
}

// The name takes two calls: one with size 0 that asks for the length, and one that fills a buffer
// of that length. Only the first call differs between the plain and the decorated name, by the
// keyword it passes.
std::string FriendlyName(unsigned index, bool decorated) {
  char keyword[] = "PortID";
  int size = Traced("GetDevFriendlyNameByIndex(" + std::to_string(index) + (decorated ? ", \"PortID\", 0)" : ", NULL, 0)"),
                    [&] { return GetDevFriendlyNameByIndex(index, decorated ? keyword : nullptr, 0); });
  // A size of 0 or less gives an empty name, and the negative value is never turned into a buffer
  // size.
  if (size <= 0) return {};
  std::string name(static_cast<std::size_t>(size), '\0');
  Traced("GetDevFriendlyNameByIndex(" + std::to_string(index) + ", buffer, " + std::to_string(size) + ")",
         [&] { return GetDevFriendlyNameByIndex(index, name.data(), static_cast<unsigned>(size)); });
  name.resize(name.find('\0'));
  return name;
}

// The library's log lines from offset on, each with its offset; the prefix up to the level word
// is dropped, so that only the message remains.
struct LogLine {
  std::uintmax_t offset;
  std::string message;
};

std::vector<LogLine> ReadLog(const std::string& path, std::uintmax_t offset) {
  std::vector<LogLine> lines;
  // Binary mode makes the positions plain byte offsets, which can be compared with a file size and
  // with the devices' logStart. In return, a carriage return at the end of a line has to be
  // removed by hand below.
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  while (true) {
    // The position is taken before the line is read, so it is where the line starts. At the end of
    // the file the value is meaningless, but the loop stops before it is stored.
    std::uintmax_t at = static_cast<std::uintmax_t>(in.tellg());
    if (!std::getline(in, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // In "x(7):word no qrx" the mark is found at 3 and the next space at 9, which leaves "no qrx".
    // A line without the mark, or without a space after it, is kept whole.
    std::size_t source = line.find("):");
    std::size_t word = source == std::string::npos ? std::string::npos : line.find(' ', source);
    lines.push_back({at, word == std::string::npos ? line : line.substr(word + 1)});
  }
  return lines;
}

// Why the library passed a device over, from what it logged while probing it.
std::string Reason(const std::vector<std::string>& logged, const SeenDevice& device) {
  // The whole message has to be equal, down to the number of spaces, so this depends on ReadLog
  // having removed the prefix. The tests below run in order and the first match decides, even when
  // the device logged several of these messages.
  auto has = [&](const char* message) { return std::find(logged.begin(), logged.end(), message) != logged.end(); };
  if (has("1 11   fails")) return "no control interface";
  if (has("2 22   fails")) return "no topology interface";
  if (has("get_NumNodes   fails")) return "its topology could not be read";
  if (has("BindToObject 11 fails")) return "its capture filter could not be bound";
  if (has("GUID   fails")) return "no extension node";
  if (has("no qrx")) return "no answer to the probe";
  if (device.nameStatus < 0) return "its name could not be read: " + StatusText(device.nameStatus);
  return "not answered";
}

// A file of list's own for the library's log, or "" when none can be made. In a temporary folder
// that others share it is created exclusively, so that a name another user laid there (a link
// to one of this user's files, say) is never appended to; on Windows the folder is the user's.
std::string TempLogPath() {
#if defined(_WIN32)
  // The process id keeps two runs at the same time from sharing one log.
  auto path = std::filesystem::temp_directory_path() / ("harrowlens-" + std::to_string(_getpid()) + ".log");
  return path.string();
#else
  std::string path = (std::filesystem::temp_directory_path() / "harrowlens-XXXXXX").string();
  // mkstemp replaces the six X in the string itself, so path holds the real name afterwards.
  int fd = mkstemp(path.data());
  if (fd < 0) return {};
  // Only the name is needed, as the library is given a path. The empty file stays behind, and
  // RunCommand removes it at the end.
  close(fd);
  return path;
#endif
}

// A missing file or an empty path counts as size 0, so reading then starts at the beginning.
std::uintmax_t FileSize(const std::string& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Video nodes that exist but that this user may not open, so that the library cannot see them.
void ReportClosedNodes(Report& report) {
#if defined(__linux__)
  std::error_code error;
  // With the error argument, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    std::string path = entry.path().string();
    if (entry.path().filename().string().rfind("video", 0) != 0) continue;
    // errno is read only after access has failed. Other errors than a denied permission are passed
    // over, since joining a group would not help there.
    if (access(path.c_str(), R_OK | W_OK) == 0 || errno != EACCES) continue;
    struct stat info {};
    std::string group = "video";
    // "video" remains the group named in the advice when the node or its group cannot be looked
    // up.
    if (stat(path.c_str(), &info) == 0)
      if (const struct group* g = getgrgid(info.st_gid)) group = g->gr_name;
    std::string fix = "add yourself to the group '" + group + "' (sudo usermod -aG " + group +
                      " $USER, then log in again), or install the README's udev rule under /etc/udev/rules.d/";
    Say(report, path + ": you may not open it: " + fix);
    report.document["closedNodes"].push_back({{"node", path}, {"group", group}, {"fix", fix}});
  }
#else
  (void)report;
#endif
}

std::string NoCamera(const Options& o) {
  if (!o.scenario.empty()) return "no camera found: the scenario '" + o.scenario + "' has none; try --sim=default";
  return "no camera found: connect a camera that carries the bridge (see 'harrowlens list'), or try --sim";
}

int List(const Options& o, Report& report, const std::string& logPath, std::uintmax_t logStart, int count) {
  const Wire& wire = TheWire();
  // These pointers lead into the wire's own list. The n-th device that answered is taken to be the
  // camera at position n, which holds only while the two counts agree; the known test also keeps
  // the index below in bounds.
  std::vector<const SeenDevice*> answered;
  for (const SeenDevice& d : wire.devices)
    if (d.answered) answered.push_back(&d);
  // The wire tells node and property set only when it agrees with the list.
  bool known = static_cast<int>(answered.size()) == count;

  Say(report, std::to_string(count) + (count == 1 ? " camera" : " cameras"));
  report.document["cameras"] = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    std::string name = FriendlyName(static_cast<unsigned>(i), false);
    std::string decorated = FriendlyName(static_cast<unsigned>(i), true);
    nlohmann::ordered_json camera = {{"position", i}, {"name", name}, {"decorated", decorated}};
    std::string line = "camera " + std::to_string(i) + ": \"" + name + "\" (decorated \"" + decorated + "\")";
    if (known) {
      const char* set = answered[i]->alternateSet ? "alternate" : "primary";
      camera["node"] = answered[i]->node;
      camera["propertySet"] = set;
      line += ", extension node " + std::to_string(answered[i]->node) + ", " + set + " property set";
    }
    Say(report, line);
    report.document["cameras"].push_back(camera);
  }

  std::vector<LogLine> log = ReadLog(logPath, logStart);
  report.document["notListed"] = nlohmann::ordered_json::array();
  std::vector<std::string> before;  // logged before the first device: the enumeration itself
  for (const LogLine& l : log)
    if (wire.devices.empty() || l.offset < wire.devices.front().logStart) before.push_back(l.message);
  for (std::size_t i = 0; i < wire.devices.size(); ++i) {
    const SeenDevice& d = wire.devices[i];
    if (d.answered) continue;
    // A device owns the log lines from its own start up to the start of the next one. With starts
    // at 100 and 180, a line at 150 belongs to the first and a line at 180 to the second; the last
    // device takes the rest.
    std::uintmax_t end = i + 1 < wire.devices.size() ? wire.devices[i + 1].logStart : UINTMAX_MAX;
    std::vector<std::string> logged;
    for (const LogLine& l : log)
      if (l.offset >= d.logStart && l.offset < end) logged.push_back(l.message);
    std::string reason = Reason(logged, d);
    std::string line = "not listed: device " + std::to_string(i) + " \"" + d.name + "\": " + reason;
    // The first message opens the bracket and later ones add a comma; the bracket is closed below
    // only when there was a message.
    for (std::size_t k = 0; k < logged.size(); ++k) line += (k == 0 ? " (logged \"" : ", \"") + logged[k] + "\"";
    Say(report, logged.empty() ? line : line + ")");
    report.document["notListed"].push_back({{"device", i}, {"name", d.name}, {"reason", reason}, {"log", logged}});
  }
  for (const std::string& message : before) Say(report, "enumeration: the library logged \"" + message + "\"");
  report.document["enumerationLog"] = before;
  // The nodes under /dev have no bearing on a simulated run, so they are looked at only without a
  // scenario.
  if (o.scenario.empty()) ReportClosedNodes(report);

  if (count == 0) return Finish(report, kNoCamera, NoCamera(o));
  return Finish(report, kDone);
}

// The request that failed while the command acted, as an error line; empty when none did.
std::string FailedRequest(const Options& o) {
  const Wire& wire = TheWire();
  if (wire.failures == 0) return {};
  return "camera " + std::to_string(o.camera) + " refused " + std::to_string(wire.failures) + " request(s), the first: " +
         wire.firstFailure + "; check that it is still connected, then run 'harrowlens list'";
}

std::string Clock() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same instant as the seconds, so the two parts cannot fall on
  // different sides of a full second.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local = *std::localtime(&seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  return text;
}

int Watch(const Options& o, Report& report) {
  std::signal(SIGINT, OnInterrupt);
  std::string camera = "camera " + std::to_string(o.camera);
  Say(report, "watching " + camera + " every " + std::to_string(o.intervalMs) + " ms; Ctrl+C stops");
  report.document["intervalMs"] = o.intervalMs;
  report.document["events"] = nlohmann::ordered_json::array();
  std::uint32_t events = 0;
  while (!gInterrupted && (o.count == 0 || events < o.count)) {
    int status = Traced("GetGPIOStatus()", [] { return GetGPIOStatus(); });
    // This comes before status is used, since the answer of a failed request says nothing about
    // the latches.
    if (std::string failed = FailedRequest(o); !failed.empty()) return Finish(report, kRefused, failed);
    std::string time = Clock();
    for (auto [bit, event] : {std::pair{0x01, "snapshot button pressed"}, std::pair{0x04, "GPIO latch set"}}) {
      // The limit is tested for each bit as well as for each round: with --count 1 and status 5,
      // the snapshot event is printed and the GPIO event is left out.
      if (!(status & bit) || (o.count != 0 && events >= o.count)) continue;
      ++events;
      Say(report, time + " " + camera + ": " + event);
      report.document["events"].push_back({{"time", time}, {"event", event}});
    }
    // There is no pause after the last wanted event. Ctrl+C during a pause takes effect when the
    // pause is over, so the interval bounds the delay.
    if (o.count == 0 || events < o.count) std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
  }
  report.document["interrupted"] = gInterrupted != 0;
  return Finish(report, kDone);
}

// The camera has to be attached already. Commands are told apart by name, and what matches none of
// the tests runs into the register code at the end, so a new command needs its branch before that.
int Act(const Options& o, Report& report) {
  std::string camera = "camera " + std::to_string(o.camera);
  if (o.command == "snap") {
    int set = Traced("GetSnapLevel()", [] { return GetSnapLevel(); });
    if (std::string failed = FailedRequest(o); !failed.empty()) return Finish(report, kRefused, failed);
    Say(report, camera + (set ? ": snapshot latch set (1), now cleared" : ": snapshot latch clear (0)"));
    report.document["snapshotLatch"] = set != 0;
    return Finish(report, kDone);
  }
  if (o.command == "gpio") {
    int status = Traced("GetGPIOStatus()", [] { return GetGPIOStatus(); });
    if (std::string failed = FailedRequest(o); !failed.empty()) return Finish(report, kRefused, failed);
    Say(report, camera + ": GPIO status " + std::to_string(status) + ": " + LatchWords(status) +
                    (status ? " (set latches now cleared)" : ""));
    report.document["status"] = status;
    report.document["snapshotLatch"] = (status & 0x01) != 0;
    report.document["gpioLatch"] = (status & 0x04) != 0;
    return Finish(report, kDone);
  }
  if (o.command == "gpio9") {
    int level = o.high ? 1 : 0;
    int accepted = Traced("SetGPIO9Level(" + std::to_string(level) + ")", [&] { return SetGPIO9Level(level); });
    // A failed request gives the more precise reason, so it is asked for first; the refused answer
    // supplies the message only when no request failed.
    std::string failed = FailedRequest(o);
    if (failed.empty() && !accepted) failed = camera + " refused the GPIO9 write; run 'harrowlens list'";
    if (!failed.empty()) return Finish(report, kRefused, failed);
    Say(report, camera + ": GPIO9 driven " + (o.high ? "high" : "low"));
    report.document["gpio9"] = o.high ? "high" : "low";
    return Finish(report, kDone);
  }
  if (o.command == "af") {
    if (o.afMode == 0) {
      Traced("SetOV5640AFTrg()", [] { return SetOV5640AFTrg(); });
    } else {
      int mode = o.afMode;
      if (!Traced("SetOV5640AFMode(" + std::to_string(mode) + ")", [&] { return SetOV5640AFMode(static_cast<unsigned>(mode)); }))
        return Finish(report, kRefused, camera + " is not attached; run 'harrowlens list'");
    }
    if (std::string failed = FailedRequest(o); !failed.empty()) return Finish(report, kRefused, failed);
    const char* what = o.afMode == 0 ? "triggered" : o.afMode == 1 ? "set to single (mode 1)" : "set to continuous (mode 2)";
    Say(report, camera + ": autofocus " + what);
    report.document["autofocus"] = o.afMode == 0 ? "trigger" : o.afMode == 1 ? "single" : "continuous";
    if (o.afMode != 0) report.document["mode"] = o.afMode;
    return Finish(report, kDone);
  }
  if (o.command == "watch") return Watch(o, report);
  if (IsDiagnostic(o.command)) return RunDiagnostic(o, report);

  // reg read / reg write
  std::string address = Hex(o.address, 4);
  report.document["address"] = o.address;
  if (o.command == "reg write") {
    // The result of the write is not used here. A failed request shows up in the FailedRequest
    // call after the read-back, which both register commands share.
    Traced("RegWrite(" + address + ", " + Hex(o.value, 2) + ")", [&] { return hl::RegWrite(o.address, o.value); });
    report.document["wrote"] = o.value;
  }
  std::uint8_t value = 0;
  int read = Traced("RegRead(" + address + ")", [&] { return hl::RegRead(o.address, value); });
  std::string failed = FailedRequest(o);
  if (failed.empty() && !read) failed = camera + " did not answer the read of register " + address + "; run 'harrowlens list'";
  if (!failed.empty()) return Finish(report, kRefused, failed);
  report.document[o.command == "reg write" ? "readBack" : "value"] = value;
  if (o.command == "reg write")
    Say(report, camera + ": register " + address + ": wrote " + Hex(o.value, 2) + ", read back " + Hex(value, 2));
  else
    Say(report, camera + ": register " + address + " = " + Hex(value, 2));
  return Finish(report, kDone);
}

}  // namespace

int RunCommand(const Options& o) {
  // A negative answer means go on; 0 or more is the exit code to return, before anything has been
  // set up that would need undoing.
  if (int declined = Confirm(o); declined >= 0) return declined;
  Report report;
  report.json = o.json;
  report.document["command"] = o.command;

  bool listing = o.command == "list";
  std::string logPath = o.logPath;
  bool temporaryLog = listing && logPath.empty();
  if (temporaryLog) logPath = TempLogPath();
  // Opening for append creates the file when needed and leaves existing content alone. An empty
  // path counts as writable, because it means that no log is wanted.
  bool writable = logPath.empty() || std::ofstream(logPath, std::ios::app).is_open();
  // Without a temporary log, list still lists; it only cannot say why a device was passed over.
  if (!writable && temporaryLog) logPath.clear();
  else if (!writable)
    return Finish(report, kUsage, "--log: cannot write to '" + logPath + "': give a file in a folder you may write to");

  bool simulated = !o.scenario.empty();
  if (simulated) InstallScenario(o.scenario);
  // The forwarding, and the scenario before it, are in place ahead of the first library call, so
  // that the enumeration goes through them too. The log path is handed over for list only, the one
  // command that sorts log lines by device.
  InstallForwarding(o.trace, listing ? logPath : "", simulated ? ScenarioBeforeRequest : nullptr);
  if (!logPath.empty()) {
    TraceExport("LOG_Init(\"" + logPath + "\")");
    LOG_Init(logPath.c_str());
  }
  // Measured after LOG_Init and before the enumeration, so older content of a log the user named
  // is not mistaken for messages of this run.
  std::uintmax_t logStart = FileSize(logPath);

  int count = Traced("GetQRXUVCDevCount()", [] { return GetQRXUVCDevCount(); });
  int result = kDone;
  if (listing) {
    result = List(o, report, logPath, logStart, count);
  } else {
    report.document["camera"] = o.camera;
    // Zero has its own branch because the message below would otherwise offer positions from 0 to
    // -1.
    if (count == 0) {
      result = Finish(report, kNoCamera, NoCamera(o));
    } else if (o.camera >= static_cast<std::uint32_t>(count)) {
      result = Finish(report, kNoCamera, "no camera at position " + std::to_string(o.camera) + ": " + std::to_string(count) +
                                             " found; choose --camera from 0 to " + std::to_string(count - 1));
    } else if (!Traced("AttachUVCDeviceByIndex(" + std::to_string(o.camera) + ")", [&] { return AttachUVCDeviceByIndex(o.camera); })) {
      result = Finish(report, kRefused, "camera " + std::to_string(o.camera) + " could not be attached; run 'harrowlens list'");
    } else {
      if (simulated) ScenarioAfterAttach();
      // The action is marked after the attach, directly before the command acts.
      MarkAction();
      result = Act(o, report);
    }
  }

  // The branches above store their result instead of returning, so that a failed attach or command
  // also passes through this cleanup.
  TraceExport("DetachUVCDeviceALL()");
  DetachUVCDeviceALL();
  if (!logPath.empty()) {
    TraceExport("LOG_UNInit()");
    LOG_UNInit();
  }
  // The file is removed only after LOG_UNInit, since Windows does not normally delete a file that
  // is still open. A log the user named is kept.
  if (temporaryLog && !logPath.empty()) {
    std::error_code error;
    std::filesystem::remove(logPath, error);
  }
  // The scenario goes last, so that the detach above still runs with it installed.
  if (simulated) UninstallScenario();
  return result;
}

}  // namespace harrowlens
