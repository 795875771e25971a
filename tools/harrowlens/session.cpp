// One command from start to end: the log, the forwarding table, the enumeration, the choice of
// the camera and its attach, the handler, then the detach; the exit code says the worst of it.
#include "session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "command_table.h"
#include "diagnostics.h"
#include "harrowlensio.h"
#include "interrupt.h"
#include "log/log.h"
#include "output.h"
#include "scenarios.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace harrowlens {
namespace {

const SeenDevice* gChosen = nullptr;
int gFailuresBeforeAction = 0;
std::string gLogPath;
std::uintmax_t gLogStart = 0;
int gCount = 0;

// A file of list's own for the library's log, or "" when none can be made. In a temporary folder
// that others share it is created exclusively, so that a name another user laid there (a link
// to one of this user's files, say) is never appended to; on Windows the folder is the user's.
std::string TempLogPath() {
#if defined(_WIN32)
  auto path = std::filesystem::temp_directory_path() / ("harrowlens-" + std::to_string(_getpid()) + ".log");
  return path.string();
#else
  std::string path = (std::filesystem::temp_directory_path() / "harrowlens-XXXXXX").string();
  int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  return path;
#endif
}

struct Choice {
  int code = kDone;
  std::string error;
  Camera camera;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsPosition(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// What the wire saw of the listed camera at position; null when the wire and the list disagree.
const SeenDevice* SeenOfPosition(std::uint32_t position) {
  std::vector<const SeenDevice*> answered;
  for (const SeenDevice& d : TheWire().devices)
    if (d.answered) answered.push_back(&d);
  if (static_cast<int>(answered.size()) != gCount || position >= answered.size()) return nullptr;
  return answered[position];
}

std::vector<Camera> ListedCameras() {
  std::vector<Camera> cameras;
  for (int i = 0; i < gCount; ++i) {
    Camera c{static_cast<std::uint32_t>(i), FriendlyName(static_cast<unsigned>(i), false), {}};
    if (const SeenDevice* seen = SeenOfPosition(c.position)) c.path = seen->path;
    cameras.push_back(c);
  }
  return cameras;
}

std::string Candidates(const std::vector<Camera>& cameras) {
  std::string text;
  for (const Camera& c : cameras) text += (text.empty() ? "" : ", ") + Label(c);
  return text;
}

// The camera that --camera names: a position, a node or device path, the whole name, or a part
// of the name that only one camera has.
Choice Choose(const Options& o) {
  std::vector<Camera> cameras = ListedCameras();
  const std::string& want = o.camera.empty() ? std::string("0") : o.camera;
  if (cameras.empty()) return {kNoCamera, NoCamera(o), {}};
  std::vector<Camera> matches;
  std::string what;
  if (IsPosition(want)) {
    what = "at position " + want;
    for (const Camera& c : cameras)
      if (std::to_string(c.position) == want) matches.push_back(c);
  } else {
    what = "named '" + want + "'";
    for (const Camera& c : cameras)
      if (c.name == want || (!c.path.empty() && c.path == want)) matches.push_back(c);
    if (matches.empty())
      for (const Camera& c : cameras)
        if (Lower(c.name).find(Lower(want)) != std::string::npos) matches.push_back(c);
  }
  if (matches.size() == 1) return {kDone, {}, matches.front()};
  std::string passed;
  for (std::size_t i = 0; i < TheWire().devices.size(); ++i) {
    const SeenDevice& d = TheWire().devices[i];
    if (!d.answered && !IsPosition(want) &&
        (d.name == want || d.path == want || Lower(d.name).find(Lower(want)) != std::string::npos))
      passed = "; device " + std::to_string(i) + " \"" + d.name + "\" was not listed: " + SkipReason(d);
  }
  if (matches.empty())
    return {kNoCamera, "no camera " + what + passed + "; the cameras: " + Candidates(cameras), {}};
  return {kNoCamera, "several cameras " + what + ": " + Candidates(matches) + "; give its position or more of its name", {}};
}

// Devices that were passed over shift the positions of those behind them: each is named before
// the command acts, unless it never could be one (no extension unit, another driver).
void WarnPassedOver() {
  for (std::size_t i = 0; i < TheWire().devices.size(); ++i) {
    const SeenDevice& d = TheWire().devices[i];
    if (d.answered || PermanentlyPassedOver(d)) continue;
    Warn("device " + std::to_string(i) + " \"" + d.name + "\"" + (d.path.empty() ? "" : " (" + d.path + ")") +
         " was passed over, so positions count without it: " + SkipReason(d));
  }
}

}  // namespace

bool RequestFailed() { return gChosen != nullptr && gChosen->failures > gFailuresBeforeAction; }

std::string LatestFailure() {
  if (gChosen == nullptr || gChosen->failures == 0) return {};
  return gChosen->last.call + " failed: " + FailureWords(gChosen->last);
}

std::optional<Camera> FindAgain(const std::string& decorated, unsigned place) {
  gChosen = nullptr;
  ForgetWire();
  gCount = Traced("GetQRXUVCDevCount()", [] { return GetQRXUVCDevCount(); });
  unsigned seen = 0;
  for (int i = 0; i < gCount; ++i) {
    const auto position = static_cast<std::uint32_t>(i);
    if (FriendlyName(position, true) != decorated || seen++ != place) continue;
    Camera camera{position, FriendlyName(position, false), {}};
    if (const SeenDevice* device = SeenOfPosition(position)) camera.path = device->path;
    if (!Traced("AttachUVCDeviceByIndex(" + std::to_string(position) + ")", [&] { return AttachUVCDeviceByIndex(position); }))
      return std::nullopt;
    gChosen = SeenOfPosition(position);
    gFailuresBeforeAction = gChosen != nullptr ? gChosen->failures : 0;
    return camera;
  }
  return std::nullopt;
}


std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

const std::string& LogPath() { return gLogPath; }
std::uintmax_t LogStart() { return gLogStart; }
int EnumeratedCount() { return gCount; }

std::string FriendlyName(unsigned index, bool decorated) {
  char keyword[] = "PortID";
  int size = Traced("GetDevFriendlyNameByIndex(" + std::to_string(index) + (decorated ? ", \"PortID\", 0)" : ", NULL, 0)"),
                    [&] { return GetDevFriendlyNameByIndex(index, decorated ? keyword : nullptr, 0); });
  if (size <= 0) return {};
  std::string name(static_cast<std::size_t>(size), '\0');
  Traced("GetDevFriendlyNameByIndex(" + std::to_string(index) + ", buffer, " + std::to_string(size) + ")",
         [&] { return GetDevFriendlyNameByIndex(index, name.data(), static_cast<unsigned>(size)); });
  name.resize(name.find('\0'));
  return name;
}

std::string NoCamera(const Options& o) {
  if (!o.scenario.empty()) return "no camera found: the scenario '" + o.scenario + "' has none; try --sim=default";
  return "no camera found: connect a camera that carries the bridge, or try --sim";
}

int RunCommand(const Options& o) {
  const Command& command = *FindCommand(o.command);
  if (int declined = Confirm(o, command.writes); declined >= 0) return declined;
  Report report;
  report.json = o.json;
  report.document["command"] = o.command;

  bool listing = !command.choosesCamera;
  gLogPath = o.logPath.value_or("");
  bool temporaryLog = listing && !o.logPath;
  if (temporaryLog) gLogPath = TempLogPath();
  std::error_code kind;
  if (!temporaryLog && !gLogPath.empty() && std::filesystem::is_directory(gLogPath, kind))
    return Finish(report, kUsage, "--log: '" + gLogPath + "' is a folder: give a file");
  bool writable = gLogPath.empty() || std::ofstream(gLogPath, std::ios::app).is_open();
  // Without a temporary log, list still lists; it only cannot show what the library logged.
  if (!writable && temporaryLog) gLogPath.clear();
  else if (!writable)
    return Finish(report, kUsage, "--log: cannot write to '" + gLogPath + "': " + std::strerror(errno) +
                                      "; give a file in a folder you may write to");

  bool simulated = !o.scenario.empty();
  if (simulated) InstallScenario(o.scenario);
  InstallForwarding(o.trace, listing ? gLogPath : "", simulated ? ScenarioBeforeRequest : nullptr);
  if (!gLogPath.empty()) {
    TraceExport("LOG_Init(\"" + gLogPath + "\")");
    LOG_Init(gLogPath.c_str());
  }

  std::error_code sizeError;
  gLogStart = gLogPath.empty() ? 0 : std::filesystem::file_size(gLogPath, sizeError);
  if (sizeError) gLogStart = 0;
  gCount = Traced("GetQRXUVCDevCount()", [] { return GetQRXUVCDevCount(); });
  Camera camera;
  int result = kDone;
  std::string error;
  if (!listing) {
    Choice choice = Choose(o);
    result = choice.code;
    error = choice.error;
    camera = choice.camera;
    if (result == kDone) {
      report.camera = &camera;
      report.document["camera"] = CameraObject(camera);
      gChosen = SeenOfPosition(camera.position);
      WarnPassedOver();
      if (!Traced("AttachUVCDeviceByIndex(" + std::to_string(camera.position) + ")",
                  [&] { return AttachUVCDeviceByIndex(camera.position); })) {
        result = kRefused;
        error = Label(camera) + " could not be attached";
      }
    }
  }
  if (result == kDone) {
    if (simulated && !listing) ScenarioAfterAttach();
    gFailuresBeforeAction = gChosen != nullptr ? gChosen->failures : 0;
    Run run{o, report, camera, {}};
    result = command.run(run);
    if (result != kDone) error = run.error;
  }
  // Any failed request of the chosen camera, from its probe on, fails the command, even when
  // the library answered as if all went well.
  if (gChosen != nullptr && gChosen->failures > 0 && (result == kDone || result == kRefused)) {
    result = kRefused;
    error = Label(camera) + ": " + gChosen->first.call + " failed: " + FailureWords(gChosen->first) +
            (gChosen->failures > 1 ? "; " + std::to_string(gChosen->failures) + " calls failed in all" : "");
  } else if (result == kRefused && error.empty()) {
    error = Label(camera) + " refused the command";
  }
  if (Interrupted()) result = InterruptExitCode();

  TraceExport("DetachUVCDeviceALL()");
  DetachUVCDeviceALL();
  if (!gLogPath.empty() && hl::LogFileWriteFailed() && !temporaryLog && result == kDone) {
    result = kRefused;
    error = "--log: writing to '" + gLogPath + "' failed; the library's log is incomplete";
  }
  if (!gLogPath.empty()) {
    TraceExport("LOG_UNInit()");
    LOG_UNInit();
  }
  if (temporaryLog && !gLogPath.empty()) {
    std::error_code ignored;
    std::filesystem::remove(gLogPath, ignored);
  }
  if (simulated) UninstallScenario();
  return Finish(report, result, error);
}

}  // namespace harrowlens
