// The reasons a device was passed over.
#include "reasons.h"

#include "status_text.h"

#if defined(__linux__)
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "node_facts.h"
#endif

namespace harrowlens {
namespace {

#if defined(__linux__)
// A group without a name is given by its number.
std::string GroupName(gid_t gid) {
  const struct group* g = getgrgid(gid);
  // Without a group database (a minimal system) gid 0 is still root's.
  return g != nullptr ? g->gr_name : gid == 0 ? "root" : std::to_string(gid);
}

// Whether gid is among the groups of this session, and among the user's groups as the group
// database has them now (a group joined since counts only after logging in again).
struct Membership {
  bool session = false;
  bool database = false;
};

// The two answers can differ: a process keeps the groups it was given at login, while the database
// shows later changes. AccessAdvice uses the difference to choose between joining the group and
// logging in again.
Membership MemberOf(gid_t gid) {
  Membership m;
  // The first call only asks for the count, the second fills the list; a failure of either counts
  // as no groups.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  // The effective group is compared separately because getgroups need not include it.
  m.session = getegid() == gid || std::find(groups.begin(), groups.end(), gid) != groups.end();
  if (const struct passwd* me = getpwuid(geteuid())) {
    int n = 64;
    std::vector<gid_t> listed(static_cast<std::size_t>(n));
    // When 64 entries are too few, getgrouplist returns a negative value and leaves the needed
    // count in n, so the second call has room. Without a passwd entry the database answer stays
    // false.
    if (getgrouplist(me->pw_name, me->pw_gid, listed.data(), &n) < 0) {
      listed.resize(static_cast<std::size_t>(n));
      getgrouplist(me->pw_name, me->pw_gid, listed.data(), &n);
    }
    listed.resize(static_cast<std::size_t>(std::max(n, 0)));
    m.database = std::find(listed.begin(), listed.end(), gid) != listed.end();
  }
  return m;
}

// What lets this user open a node, from its owner, group and mode and the user's groups: the
// owner needs no group, a group that may read and write it is joined, else a udev rule.
std::string AccessAdvice(const std::string& node) {
  struct stat info {};
  if (stat(node.c_str(), &info) != 0) return "check who may open it (ls -l " + node + ")";
  // Each permission class is one octal digit: a node with rw for owner and group and nothing for
  // others reads "0660".
  std::string mode = "0" + std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
                     std::to_string(info.st_mode & 7);
  std::string group = GroupName(info.st_gid);
  bool mine = info.st_uid == geteuid();
  // The real access check comes before any reasoning from the mode, since the node may have
  // changed after the probe was refused. AT_EACCESS makes it use the effective ids, as open does.
  if (faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0)
    return (mine ? "it is yours with mode " + mode : "it belongs to group " + group + " with mode " + mode) +
           ", which lets you open it now: its permissions may have changed since, so try again";
  // The owner is judged by the owner bits alone, so group advice would not help and this must come
  // before the group tests.
  if (mine) return "it is yours with mode " + mode + ", which does not let you read and write it: chmod u+rw " + node;
  Membership member = MemberOf(info.st_gid);
  // Joining helps only if the group may both read and write. Group 0 is left out, so that nobody
  // is told to join root's group; such a node gets the udev rule instead.
  if ((info.st_mode & 0060) == 0060 && info.st_gid != 0) {
    if (!member.database)
      return "it belongs to group " + group + "; add yourself to it (sudo usermod -aG " + group + " $USER, then log in again)";
    if (!member.session) return "it belongs to group " + group + ", which you joined after this session began: log in again";
    return "it belongs to group " + group + " with mode " + mode + ", which your group opens: something besides its mode " +
           "refuses you (an access list or a security module; see getfacl " + node + ")";
  }
  // An id such as "1d6b:0102" splits into "1d6b" and, past the colon, "0102". When the node is not
  // known to be USB, VVVV and PPPP mark where the user fills in the ids.
  UsbOfNode usb = UsbOf(node);
  std::string vendor = usb.id.empty() ? "VVVV" : usb.id.substr(0, 4), product = usb.id.empty() ? "PPPP" : usb.id.substr(5);
  return "it belongs to group " + group + " with mode " + mode + ", which no group of yours opens; install a udev rule such as " +
         "SUBSYSTEM==\"video4linux\", ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", MODE=\"0666\" in /etc/udev/rules.d/71-harrowlensio-camera.rules, then sudo udevadm control --reload && sudo udevadm trigger";
}
#endif


#if defined(__linux__)
const char kNoUnit[] = "no extension unit in its USB descriptors";
#else
const char kNoUnit[] = "no extension unit node in its topology";
#endif

}  // namespace

// The tests run from the earliest obstacle to the latest, and the first match wins. They judge by
// the first failure, because later ones may only follow from it.
std::string SkipReason(const SeenDevice& d) {
  const Failure& f = d.first;
  if (d.nameStatus < 0) return "its name could not be read: " + FailureWords(f);
  // Every call went through, and yet no register came back: a unit that answers otherwise.
  if (d.failures == 0) return d.unitFound ? "its extension unit did not answer the probe's register read" : kNoUnit;
#if defined(__linux__)
  std::string node = d.path.empty() ? std::string("its node") : d.path;
  // A refused bind is told apart from other bind failures because only there can the user's
  // permissions be the remedy.
  if (f.call == "BindToObject" && f.status == HR_ACCESSDENIED)
    return "you may not open " + node + ": " + AccessAdvice(d.path);
  if (f.call == "BindToObject") return node + " could not be bound: " + FailureWords(f);
  // DriverOf asks the node afresh, so the driver's name is left out when the node cannot be opened
  // now.
  if (f.call == "QueryControl") {
    std::string driver = d.path.empty() ? std::string() : DriverOf(d.path);
    return driver.empty() ? "not a uvcvideo camera" : "not a uvcvideo camera (driver " + driver + ")";
  }
  // After a NumNodes failure a missing unit proves nothing, as the topology was not read; that
  // case falls through to its own message below.
  if (!d.unitFound && f.call != "NumNodes") return kNoUnit;
#else
  if (f.call == "BindToObject") return "its capture filter could not be bound: " + FailureWords(f);
  if (f.call == "QueryControl") return "no kernel-streaming control interface: " + FailureWords(f);
  if (!d.unitFound && f.call != "NumNodes" && f.call != "QueryTopology") return kNoUnit;
#endif
  if (f.call == "QueryTopology") return "no topology interface: " + FailureWords(f);
  if (f.call == "NumNodes") return "its topology could not be read: " + FailureWords(f);
  if (f.call == "locking the camera") return f.detail;
  if (f.status == platform::HR_ERROR_SEM_TIMEOUT) return "the probe got no answer within 5 s";
  if (f.status == platform::HR_ERROR_SET_NOT_FOUND) return "its extension unit answers neither property set of the bridge";
  return "the probe failed, " + f.call + ": " + FailureWords(f);
}

// A device whose name could not be read does not count as permanent. Apart from a failed
// QueryControl it takes three things together: no unit found, at least one failure, and a first
// failure that is marked as a request.
bool PermanentlyPassedOver(const SeenDevice& d) {
  return d.nameStatus >= 0 && (d.first.call == "QueryControl" || (!d.unitFound && d.failures > 0 && d.first.request));
}

// An empty scenario gets its own advice, since connecting a camera would not change it. Otherwise
// two devices seen give "2 video-capture devices, none of them a bridge camera".
std::string NoCamera(const Globals& g) {
  std::size_t seen = TheWire().devices.size();
  if (!g.scenario.empty() && seen == 0) return "no camera found: the scenario '" + g.scenario + "' has none; try --sim=default";
  std::string devices = seen == 0   ? std::string("no video-capture device at all")
                        : seen == 1 ? "1 video-capture device, which is not a bridge camera"
                                    : std::to_string(seen) + " video-capture devices, none of them a bridge camera";
  // The list command is not pointed at itself.
  if (seen > 0 && g.command != "list") devices += " (harrowlens list says why)";
  return "no camera found: " + devices + "; connect a camera that carries the bridge, or try --sim";
}

}  // namespace harrowlens
