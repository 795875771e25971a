// One command from start to end: the log, the forwarding table, the enumeration, the choice of
// the camera and its attach, the handler, then the detach; the exit code says the worst of it.
#include "session.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "calls.h"
#include "choice.h"
#include "confirm.h"
#include "forwarding.h"
#include "harrowlensio.h"
#include "interrupt.h"
#include "log/log.h"
#include "scenarios.h"
#include "status_text.h"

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

}  // namespace

bool RequestFailed() { return gChosen != nullptr && gChosen->failures > gFailuresBeforeAction; }

const std::string& LogPath() { return gLogPath; }
std::uintmax_t LogStart() { return gLogStart; }
int EnumeratedCount() { return gCount; }

const SeenDevice* SeenOfPosition(std::uint32_t position) {
  std::vector<const SeenDevice*> answered;
  for (const SeenDevice& d : TheWire().devices)
    if (d.answered) answered.push_back(&d);
  if (static_cast<int>(answered.size()) != gCount || position >= answered.size()) return nullptr;
  return answered[position];
}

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

int RunCommand(const Globals& g, const Command& command, const Action& action) {
  if (int declined = Confirm(g, command); declined >= 0) return declined;
  Report report;
  report.json = g.json;
  report.document["command"] = g.command;
  SetTracing(g.trace);

  bool listing = !command.choosesCamera;
  gLogPath = g.logPath.value_or("");
  bool temporaryLog = listing && !g.logPath;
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

  bool simulated = !g.scenario.empty();
  if (simulated) InstallScenario(g.scenario);
  InstallForwarding(listing ? gLogPath : "", simulated ? ScenarioBeforeRequest : nullptr);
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
    Choice choice = Choose(g);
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
    Run run{g, report, camera, {}};
    result = action.run(run);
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
