// One command from start to end: the log, the forwarding table, the enumeration, the choice of
// the camera and its attach, the handler, then the detach; the exit code says the worst of it.
#include "session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command_table.h"
#include "harrowlensio.h"
#include "interrupt.h"
#include "output.h"
#include "scenarios.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace harrowlens {
namespace {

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

bool RequestFailed() { return TheWire().failures > 0; }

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
  Report report;
  report.json = o.json;
  report.document["command"] = o.command;

  bool listing = !command.choosesCamera;
  gLogPath = o.logPath.value_or("");
  bool temporaryLog = listing && !o.logPath;
  if (temporaryLog) gLogPath = TempLogPath();
  bool writable = gLogPath.empty() || std::ofstream(gLogPath, std::ios::app).is_open();
  // Without a temporary log, list still lists; it only cannot show what the library logged.
  if (!writable && temporaryLog) gLogPath.clear();
  else if (!writable)
    return Finish(report, kUsage, "--log: cannot write to '" + gLogPath + "': give a file in a folder you may write to");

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
    std::uint32_t position = 0;
    try {
      position = o.camera.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(o.camera, nullptr, 0));
    } catch (const std::exception&) {
    }
    camera.position = position;
    report.document["camera"] = position;
    if (gCount == 0) {
      result = kNoCamera;
      error = NoCamera(o);
    } else if (position >= static_cast<std::uint32_t>(gCount)) {
      result = kNoCamera;
      error = "no camera at position " + std::to_string(position) + ": " + std::to_string(gCount) +
              " found; choose --camera from 0 to " + std::to_string(gCount - 1);
    } else {
      camera.name = FriendlyName(position, false);
      report.camera = &camera;
      if (!Traced("AttachUVCDeviceByIndex(" + std::to_string(position) + ")", [&] { return AttachUVCDeviceByIndex(position); })) {
        result = kRefused;
        error = "the camera could not be attached";
      }
    }
  }
  if (result == kDone) {
    if (simulated && !listing) ScenarioAfterAttach();
    if (!listing) MarkAction();
    Run run{o, report, camera, {}};
    result = command.run(run);
    error = run.error;
    const Wire& wire = TheWire();
    if (!listing && wire.failures > 0) {
      result = kRefused;
      error = "camera " + std::to_string(camera.position) + " refused " + std::to_string(wire.failures) +
              " request(s), the first: " + wire.firstFailure + "; check that it is still connected, then run 'harrowlens list'";
    }
  }

  if (Interrupted()) result = InterruptExitCode();

  TraceExport("DetachUVCDeviceALL()");
  DetachUVCDeviceALL();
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
