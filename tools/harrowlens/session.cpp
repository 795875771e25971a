// One command from start to end: the log, the forwarding table, the enumeration, the choice of
// the camera, the question, its attach, the handler, then the detach; the exit code says the
// worst of it.
#include "session.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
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

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace harrowlens {
namespace {

const SeenDevice* gChosen = nullptr;
int gFailuresBeforeAction = 0;
int gCount = 0;

// Opens the library's log through LOG_Init; empty when it is open, else why not. Whether it is
// open is the library's own record, so that no check of the tool's can disagree with what the
// library could open; the reason is the errno its open left. A FIFO that nobody reads would
// hold an open for writing: it is refused first, at once.
std::string OpenLog(const std::string& path) {
  std::error_code kind;
  if (std::filesystem::is_directory(path, kind)) return "'" + path + "' is a folder: give a file";
#if !defined(_WIN32)
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) return "'" + path + "' is a FIFO that nobody reads: start its reader first, or give a file";
    if (fd >= 0) close(fd);
  }
#endif
  TraceExport("LOG_Init(\"" + path + "\")");
  errno = 0;
  LOG_Init(path.c_str());
  const int error = errno;
  if (hl::LogFileIsOpen()) return {};
  return "the library could not open '" + path + "'" + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

}  // namespace

bool RequestFailed() { return gChosen != nullptr && gChosen->failures > gFailuresBeforeAction; }

std::string LatestFailure() {
  if (gChosen == nullptr || gChosen->failures == 0) return {};
  return gChosen->last.call + " failed: " + FailureWords(gChosen->last);
}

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

int RunCommand(const Globals& g, const Command& command, const Action& action) {
  Report report;
  report.json = g.json;
  report.document["command"] = g.command;
  SetTracing(g.trace);
  if (std::string refused = WithoutQuestion(g, command); !refused.empty()) return Finish(report, kUsage, refused);
  const std::string log = g.logPath.value_or("");
  if (!log.empty())
    if (std::string why = OpenLog(log); !why.empty()) return Finish(report, kUsage, "--log: " + why);

  bool simulated = !g.scenario.empty();
  if (simulated) InstallScenario(g.scenario);
  InstallForwarding(simulated ? ScenarioBeforeRequest : nullptr);
  gCount = Traced("GetQRXUVCDevCount()", [] { return GetQRXUVCDevCount(); });
  Camera camera;
  int result = kDone;
  std::string error;
  if (command.choosesCamera) {
    Choice choice = Choose(g);
    result = choice.code;
    error = choice.error;
    camera = choice.camera;
    if (result == kDone) {
      report.camera = &camera;
      report.document["camera"] = CameraObject(camera);
      gChosen = SeenOfPosition(camera.position);
      WarnPassedOver(gChosen);
      result = Ask(g, command, action, camera, error);
    }
    if (result == kDone && !Traced("AttachUVCDeviceByIndex(" + std::to_string(camera.position) + ")",
                                   [&] { return AttachUVCDeviceByIndex(camera.position); })) {
      result = kRefused;
      error = Label(camera) + " could not be attached";
    }
  }
  if (result == kDone) {
    if (simulated && command.choosesCamera) ScenarioAfterAttach();
    gFailuresBeforeAction = gChosen != nullptr ? gChosen->failures : 0;
    Run run{g, report, camera, {}};
    result = action.run(run);
    // A refusal of the camera's names it, as every line does.
    if (result != kDone) error = result == kRefused && !run.error.empty() && command.choosesCamera ? Label(camera) + ": " + run.error : run.error;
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
  if (!log.empty() && hl::LogFileWriteFailed() && result == kDone) {
    result = kRefused;
    error = "--log: writing to '" + log + "' failed; the library's log is incomplete";
  }
  if (!log.empty()) {
    TraceExport("LOG_UNInit()");
    LOG_UNInit();
  }
  if (simulated) UninstallScenario();
  return Finish(report, result, error);
}

}  // namespace harrowlens
