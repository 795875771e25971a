// list: the enumeration as the library saw it, what the tool saw on the wire beside it (paths,
// nodes, units, USB ids), and why each device passed over was passed over.
#include <fstream>
#include <vector>

#include "handlers.h"
#include "reasons.h"
#include "session.h"

#if defined(__linux__)
#include "node_facts.h"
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

int ListCameras(Run& run) {
  Report& report = run.report;
  const Wire& wire = TheWire();
  int count = EnumeratedCount();

  Say(report, std::to_string(count) + (count == 1 ? " camera" : " cameras"));
  report.document["cameras"] = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    Camera camera{static_cast<std::uint32_t>(i), FriendlyName(static_cast<unsigned>(i), false), {}};
    std::string decorated = FriendlyName(static_cast<unsigned>(i), true);
    // The wire tells paths, nodes and units only when it agrees with the list.
    const SeenDevice* seen = SeenOfPosition(camera.position);
    if (seen != nullptr) camera.path = seen->path;
    nlohmann::ordered_json object = CameraObject(camera);
    object["decorated"] = decorated;
    std::string line = Label(camera) + ": decorated \"" + decorated + "\"";
    if (seen != nullptr) {
      const SeenDevice& d = *seen;
      const char* set = d.alternateSet ? "alternate" : "primary";
#if defined(__linux__)
      UsbOfNode usb = UsbOf(d.path);
      if (!usb.id.empty()) {
        line += ", USB " + usb.id + " at bus path " + usb.bus;
        object["usb"] = usb.id;
        object["busPath"] = usb.bus;
      }
      if (d.unit >= 0) {
        line += ", extension unit " + std::to_string(d.unit);
        object["unit"] = d.unit;
      }
#endif
      object["node"] = d.node;
      object["propertySet"] = set;
      line += ", topology node " + std::to_string(d.node) + ", " + set + " property set";
    }
    Say(report, line);
    report.document["cameras"].push_back(object);
  }

  std::vector<LogLine> log = ReadLog(LogPath(), LogStart());
  report.document["notListed"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < wire.devices.size(); ++i) {
    const SeenDevice& d = wire.devices[i];
    if (d.answered) continue;
    std::string reason = SkipReason(d);
    std::string line = "not listed: device " + std::to_string(i) + " \"" + d.name + "\"" + (d.path.empty() ? "" : " (" + d.path + ")") + ": " + reason;
    Say(report, line);
    report.document["notListed"].push_back({{"device", i}, {"name", d.name}, {"path", d.path}, {"reason", reason}});
  }
  std::vector<std::string> logged;
  for (const LogLine& l : log) logged.push_back(l.message);
  for (const std::string& message : logged) Say(report, "the library logged \"" + message + "\"");
  report.document["log"] = logged;

  if (count == 0) run.error = NoCamera(run.globals);
  return count == 0 ? kNoCamera : kDone;
}

}  // namespace

Action PrepareList(const Words&) { return {ListCameras}; }

}  // namespace harrowlens
