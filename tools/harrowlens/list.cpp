// list: the enumeration as the library saw it, and what the tool saw on the wire beside it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "harrowlensio.h"
#include "handlers.h"
#include "session.h"

#if defined(__linux__)
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace harrowlens {
namespace {

// The library's log lines from offset on, each with its offset; the prefix up to the level word
// is dropped, so that only the message remains.
struct LogLine {
  std::uintmax_t offset;
  std::string message;
};

std::vector<LogLine> ReadLog(const std::string& path, std::uintmax_t offset) {
  std::vector<LogLine> lines;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  while (true) {
    std::uintmax_t at = static_cast<std::uintmax_t>(in.tellg());
    if (!std::getline(in, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t source = line.find("):");
    std::size_t word = source == std::string::npos ? std::string::npos : line.find(' ', source);
    lines.push_back({at, word == std::string::npos ? line : line.substr(word + 1)});
  }
  return lines;
}

// Why the library passed a device over, from what it logged while probing it.
std::string Reason(const std::vector<std::string>& logged, const SeenDevice& device) {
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


// Video nodes that exist but that this user may not open, so that the library cannot see them.
void ReportClosedNodes(Report& report) {
#if defined(__linux__)
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    std::string path = entry.path().string();
    if (entry.path().filename().string().rfind("video", 0) != 0) continue;
    if (access(path.c_str(), R_OK | W_OK) == 0 || errno != EACCES) continue;
    struct stat info {};
    std::string group = "video";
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

}  // namespace

int ListCameras(Run& run) {
  const Options& o = run.options;
  Report& report = run.report;
  const std::string& logPath = LogPath();
  std::uintmax_t logStart = LogStart();
  int count = EnumeratedCount();
  const Wire& wire = TheWire();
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
    std::uintmax_t end = i + 1 < wire.devices.size() ? wire.devices[i + 1].logStart : UINTMAX_MAX;
    std::vector<std::string> logged;
    for (const LogLine& l : log)
      if (l.offset >= d.logStart && l.offset < end) logged.push_back(l.message);
    std::string reason = Reason(logged, d);
    std::string line = "not listed: device " + std::to_string(i) + " \"" + d.name + "\": " + reason;
    for (std::size_t k = 0; k < logged.size(); ++k) line += (k == 0 ? " (logged \"" : ", \"") + logged[k] + "\"";
    Say(report, logged.empty() ? line : line + ")");
    report.document["notListed"].push_back({{"device", i}, {"name", d.name}, {"reason", reason}, {"log", logged}});
  }
  for (const std::string& message : before) Say(report, "enumeration: the library logged \"" + message + "\"");
  report.document["enumerationLog"] = before;
  if (o.scenario.empty()) ReportClosedNodes(report);

  if (count == 0) run.error = NoCamera(o);
  return count == 0 ? kNoCamera : kDone;
}


}  // namespace harrowlens
