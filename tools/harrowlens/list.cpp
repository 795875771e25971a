// list: the enumeration as the library saw it, what the tool saw on the wire beside it (paths,
// nodes, units, USB ids), and why each device passed over was passed over.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "handlers.h"
#include "session.h"

#if defined(__linux__)
#include <fcntl.h>
#include <grp.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

namespace harrowlens {
namespace {

// The library's log lines from offset on, each with its offset; the prefix up to the level word
// is dropped, so that only the message remains.
struct LogLine {
  std::uintmax_t offset;
  std::string message;
};

// A log that cannot be opened gives an empty list, since the first getline then fails and ends the
// loop.
std::vector<LogLine> ReadLog(const std::string& path, std::uintmax_t offset) {
  std::vector<LogLine> lines;
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  while (true) {
    // Taken before getline, which moves the position on to the next line.
    std::uintmax_t at = static_cast<std::uintmax_t>(in.tellg());
    if (!std::getline(in, line)) break;
    // Binary mode keeps offsets in plain bytes but also leaves the carriage return of a CRLF line
    // in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Cuts after the first space that follows "):", so "a(12):W no reply" becomes "no reply". A
    // line without that mark, or without a space after it, is kept whole.
    std::size_t source = line.find("):");
    std::size_t word = source == std::string::npos ? std::string::npos : line.find(' ', source);
    lines.push_back({at, word == std::string::npos ? line : line.substr(word + 1)});
  }
  return lines;
}



#if defined(__linux__)
// What sysfs says of the node's USB device: "1d6b:0102" and its bus path "1-1"; empty when not USB.
struct UsbOfNode {
  std::string id;
  std::string bus;
};

// A file that cannot be read gives an empty string, which UsbOf takes to mean that the device is
// not USB.
std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The class entry's "device" link resolves to the USB interface, for example a directory 1-1:1.0.
// Its parent, 1-1, holds idVendor and idProduct, and its name is the bus path. An empty or unknown
// node fails to resolve and gives an empty result.
UsbOfNode UsbOf(const std::string& node) {
  std::error_code error;
  std::string name = std::filesystem::path(node).filename().string();
  auto device = std::filesystem::canonical("/sys/class/video4linux/" + name + "/device", error);
  if (error) return {};
  auto usb = device.parent_path();  // the interface's device
  std::string vendor = FirstLine(usb / "idVendor"), product = FirstLine(usb / "idProduct");
  if (vendor.empty() || product.empty()) return {};
  return {vendor + ":" + product, usb.filename().string()};
}

// The driver that owns the node, as V4L2 says; empty when it cannot be asked.
std::string DriverOf(const std::string& node) {
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  v4l2_capability caps{};
  std::string driver;
  // The driver field is a fixed array, so strnlen keeps the copy inside it even if no terminator
  // is found.
  if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0)
    driver.assign(reinterpret_cast<const char*>(caps.driver), strnlen(reinterpret_cast<const char*>(caps.driver), sizeof caps.driver));
  ::close(fd);
  return driver;
}

// What lets this user open a node: the group, when the group may read and write it and is not
// root's; otherwise a udev rule.
std::string AccessAdvice(const std::string& node) {
  // stat needs no read or write permission on the node itself, so it can still describe a node
  // whose opening was refused.
  struct stat info {};
  if (stat(node.c_str(), &info) != 0) return "check who may open it (ls -l " + node + ")";
  const struct group* g = getgrgid(info.st_gid);
  // Without a group database (a minimal system) gid 0 is still root's.
  std::string group = g != nullptr ? g->gr_name : info.st_gid == 0 ? "root" : std::to_string(info.st_gid);
  // Octal 0060 is the group's read and write bits; both must be set, so mode 0640 leads to the
  // udev rule instead.
  bool groupMay = (info.st_mode & 0060) == 0060;
  // One octal digit each for owner, group and others: mode 0660 gives "660", and the message puts
  // the leading 0 before it.
  std::string mode = std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) + std::to_string(info.st_mode & 7);
  if (groupMay && group != "root")
    return "it belongs to group " + group + "; add yourself to it (sudo usermod -aG " + group + " $USER, then log in again)";
  UsbOfNode usb = UsbOf(node);
  // Splits "1d6b:0102" at fixed places into "1d6b" and "0102", which relies on a four-digit vendor
  // id. Without a USB id the rule shows placeholders for the user to fill in.
  std::string vendor = usb.id.empty() ? "VVVV" : usb.id.substr(0, 4), product = usb.id.empty() ? "PPPP" : usb.id.substr(5);
  return "it belongs to group " + group + " with mode 0" + mode + ", which no group of yours opens; install a udev rule such as " +
         "SUBSYSTEM==\"video4linux\", ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", MODE=\"0666\" in /etc/udev/rules.d/71-harrowlensio-camera.rules, then sudo udevadm control --reload && sudo udevadm trigger";
}
#endif

}  // namespace

// Works from the first recorded failure, and the order of the tests matters: an unreadable name
// comes first, then a device with no failure at all, then the particular calls, and last the
// general probe failure.
std::string SkipReason(const SeenDevice& d) {
  const Failure& f = d.first;
  if (d.nameStatus < 0) return "its name could not be read: " + FailureWords(f);
  if (d.failures == 0) return d.unitFound ? "not answered" : "no extension unit";
#if defined(__linux__)
  std::string node = d.path.empty() ? std::string("its node") : d.path;
  // 0x80070005 is access denied. It must be tested before the general BindToObject case below,
  // which would otherwise hide the advice on permissions.
  if (f.call == "BindToObject" && f.status == static_cast<platform::Hresult>(0x80070005))
    return "you may not open " + node + ": " + AccessAdvice(d.path);
  if (f.call == "BindToObject") return node + " could not be bound: " + FailureWords(f);
  if (f.call == "QueryControl") {
    std::string driver = d.path.empty() ? std::string() : DriverOf(d.path);
    return driver.empty() ? "not a uvcvideo camera" : "not a uvcvideo camera (driver " + driver + ")";
  }
  // NumNodes is left out so that its failure reaches its own message further down, even though no
  // unit was found.
  if (!d.unitFound && f.call != "NumNodes") return "no extension unit in its USB descriptors";
#else
  if (f.call == "BindToObject") return "its capture filter could not be bound: " + FailureWords(f);
  if (f.call == "QueryControl") return "no kernel-streaming control interface: " + FailureWords(f);
  // QueryTopology and NumNodes are both left out because when they fail the topology was not read,
  // so nothing can be said about its units.
  if (!d.unitFound && f.call != "NumNodes" && f.call != "QueryTopology") return "no extension unit node in its topology";
#endif
  if (f.call == "QueryTopology") return "no topology interface: " + FailureWords(f);
  if (f.call == "NumNodes") return "its topology could not be read: " + FailureWords(f);
  if (f.status == static_cast<platform::Hresult>(0x80070079)) return "the probe got no answer within 5 s";
  if (f.status == platform::HR_ERROR_SET_NOT_FOUND) return "its extension unit answers neither property set of the bridge";
  return "the probe failed, " + f.call + ": " + FailureWords(f);
}

// An unreadable name never counts as permanent. Otherwise it takes a first failure at
// QueryControl, or no unit found with a first failure marked as a request; a device whose unit was
// found qualifies only through QueryControl.
bool PermanentlyPassedOver(const SeenDevice& d) {
  return d.nameStatus >= 0 && (d.first.call == "QueryControl" || (!d.unitFound && d.failures > 0 && d.first.request));
}

int ListCameras(Run& run) {
  const Options& o = run.options;
  Report& report = run.report;
  const Wire& wire = TheWire();
  int count = EnumeratedCount();
  std::vector<const SeenDevice*> answered;
  // Pairs the library's index i with the i-th device that answered: if the second of three did
  // not, camera 1 is the third device. The pointers refer into wire.devices, which must stay
  // unchanged while they are used.
  for (const SeenDevice& d : wire.devices)
    if (d.answered) answered.push_back(&d);
  // The wire tells paths, nodes and units only when it agrees with the list.
  bool known = static_cast<int>(answered.size()) == count;

  Say(report, std::to_string(count) + (count == 1 ? " camera" : " cameras"));
  // Created before the loop so that the JSON holds an empty array, not a missing key, when there
  // are no cameras.
  report.document["cameras"] = nlohmann::ordered_json::array();
  for (int i = 0; i < count; ++i) {
    Camera camera{static_cast<std::uint32_t>(i), FriendlyName(static_cast<unsigned>(i), false), {}};
    std::string decorated = FriendlyName(static_cast<unsigned>(i), true);
    if (known) camera.path = answered[i]->path;
    nlohmann::ordered_json object = CameraObject(camera);
    object["decorated"] = decorated;
    std::string line = Label(camera) + ": decorated \"" + decorated + "\"";
    if (known) {
      const SeenDevice& d = *answered[i];
      const char* set = d.alternateSet ? "alternate" : "primary";
#if defined(__linux__)
      UsbOfNode usb = UsbOf(d.path);
      if (!usb.id.empty()) {
        line += ", USB " + usb.id + " at bus path " + usb.bus;
        object["usb"] = usb.id;
        object["busPath"] = usb.bus;
      }
      // A negative unit is left out of both the line and the object.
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
    // Here i counts every device seen, not only the listed cameras, so "device 1" and camera 1 can
    // be different devices.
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

  // Decided only after the report is filled, so the reasons for skipped devices and the log lines
  // are still given when no camera is found.
  if (count == 0) run.error = NoCamera(o);
  return count == 0 ? kNoCamera : kDone;
}

}  // namespace harrowlens
