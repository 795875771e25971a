// The reasons a device was passed over.
#include "reasons.h"

#include "status_text.h"

#if defined(__linux__)
#include <grp.h>
#include <sys/stat.h>

#include "node_facts.h"
#endif

namespace harrowlens {
namespace {

#if defined(__linux__)
// What lets this user open a node: the group, when the group may read and write it and is not
// root's; otherwise a udev rule.
std::string AccessAdvice(const std::string& node) {
  struct stat info {};
  if (stat(node.c_str(), &info) != 0) return "check who may open it (ls -l " + node + ")";
  const struct group* g = getgrgid(info.st_gid);
  // Without a group database (a minimal system) gid 0 is still root's.
  std::string group = g != nullptr ? g->gr_name : info.st_gid == 0 ? "root" : std::to_string(info.st_gid);
  bool groupMay = (info.st_mode & 0060) == 0060;
  std::string mode = std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) + std::to_string(info.st_mode & 7);
  if (groupMay && group != "root")
    return "it belongs to group " + group + "; add yourself to it (sudo usermod -aG " + group + " $USER, then log in again)";
  UsbOfNode usb = UsbOf(node);
  std::string vendor = usb.id.empty() ? "VVVV" : usb.id.substr(0, 4), product = usb.id.empty() ? "PPPP" : usb.id.substr(5);
  return "it belongs to group " + group + " with mode 0" + mode + ", which no group of yours opens; install a udev rule such as " +
         "SUBSYSTEM==\"video4linux\", ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", MODE=\"0666\" in /etc/udev/rules.d/71-harrowlensio-camera.rules, then sudo udevadm control --reload && sudo udevadm trigger";
}
#endif

}  // namespace

std::string SkipReason(const SeenDevice& d) {
  const Failure& f = d.first;
  if (d.nameStatus < 0) return "its name could not be read: " + FailureWords(f);
  if (d.failures == 0) return d.unitFound ? "not answered" : "no extension unit";
#if defined(__linux__)
  std::string node = d.path.empty() ? std::string("its node") : d.path;
  if (f.call == "BindToObject" && f.status == HR_ACCESSDENIED)
    return "you may not open " + node + ": " + AccessAdvice(d.path);
  if (f.call == "BindToObject") return node + " could not be bound: " + FailureWords(f);
  if (f.call == "QueryControl") {
    std::string driver = d.path.empty() ? std::string() : DriverOf(d.path);
    return driver.empty() ? "not a uvcvideo camera" : "not a uvcvideo camera (driver " + driver + ")";
  }
  if (!d.unitFound && f.call != "NumNodes") return "no extension unit in its USB descriptors";
#else
  if (f.call == "BindToObject") return "its capture filter could not be bound: " + FailureWords(f);
  if (f.call == "QueryControl") return "no kernel-streaming control interface: " + FailureWords(f);
  if (!d.unitFound && f.call != "NumNodes" && f.call != "QueryTopology") return "no extension unit node in its topology";
#endif
  if (f.call == "QueryTopology") return "no topology interface: " + FailureWords(f);
  if (f.call == "NumNodes") return "its topology could not be read: " + FailureWords(f);
  if (f.status == HR_ERROR_SEM_TIMEOUT) return "the probe got no answer within 5 s";
  if (f.status == platform::HR_ERROR_SET_NOT_FOUND) return "its extension unit answers neither property set of the bridge";
  return "the probe failed, " + f.call + ": " + FailureWords(f);
}

bool PermanentlyPassedOver(const SeenDevice& d) {
  return d.nameStatus >= 0 && (d.first.call == "QueryControl" || (!d.unitFound && d.failures > 0 && d.first.request));
}

std::string NoCamera(const Globals& g) {
  if (!g.scenario.empty()) return "no camera found: the scenario '" + g.scenario + "' has none; try --sim=default";
  return "no camera found: connect a camera that carries the bridge, or try --sim";
}

}  // namespace harrowlens
