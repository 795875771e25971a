// list: the enumeration as the library answered it, what the tool saw on the wire beside it
// (paths, nodes, units, USB ids), and why each device passed over was passed over, in words from
// what its calls showed (the library's log, which --log keeps, is written for its own readers).
#include <vector>

#include "handlers.h"
#include "reasons.h"
#include "session.h"

#if defined(__linux__)
#include "node_facts.h"
#endif

namespace harrowlens {
namespace {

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

  report.document["notListed"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < wire.devices.size(); ++i) {
    const SeenDevice& d = wire.devices[i];
    if (d.answered) continue;
    std::string reason = SkipReason(d);
    std::string line = "not listed: device " + std::to_string(i) + " \"" + d.name + "\"" + (d.path.empty() ? "" : " (" + d.path + ")") + ": " + reason;
    Say(report, line);
    report.document["notListed"].push_back({{"device", i}, {"name", d.name}, {"path", d.path}, {"reason", reason}});
  }

  if (count == 0) run.error = NoCamera(run.globals);
  return count == 0 ? kNoCamera : kDone;
}

}  // namespace

Action PrepareList(const Words&) { return {ListCameras}; }

}  // namespace harrowlens
