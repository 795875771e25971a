// The backend's ioctl, wrapped: each extension-unit request as the driver takes it ("UVCIOC_CTRL_QUERY
// unit 2 selector 4 SET_CUR 4 bytes 00 4D B0 00 -> ok"), and each node as its capabilities say
// what it is ("/dev/video1: metadata node of uvcvideo, left out").
#include "driver_trace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/xu_request.h"
#include "status_text.h"
#include "trace.h"

namespace harrowlens {
namespace {

DriverRequests gRequests;
std::vector<std::string> gAsked;  // the nodes whose capabilities were asked, each said once

// "/dev/video1" for a descriptor of it.
std::string NodeOf(int fd) {
  char path[64];
  char target[256];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(path, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void SayNode(int fd, const v4l2_capability& caps) {
  std::string node = NodeOf(fd);
  if (node.empty() || std::find(gAsked.begin(), gAsked.end(), node) != gAsked.end()) return;
  gAsked.push_back(node);
  const std::uint32_t device = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  std::string driver(reinterpret_cast<const char*>(caps.driver), strnlen(reinterpret_cast<const char*>(caps.driver), sizeof caps.driver));
  std::string card(reinterpret_cast<const char*>(caps.card), strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
  if (device & V4L2_CAP_VIDEO_CAPTURE) TraceNote(node + ": capture node of " + driver + " \"" + card + "\"");
  else if (device & V4L2_CAP_META_CAPTURE) TraceNote(node + ": metadata node of " + driver + ", left out");
  else TraceNote(node + ": neither a capture nor a metadata node (" + driver + "), left out");
}

const char* QueryName(std::uint8_t query) {
  switch (query) {
    case UVC_SET_CUR: return "SET_CUR";
    case UVC_GET_CUR: return "GET_CUR";
    case UVC_GET_MIN: return "GET_MIN";
    case UVC_GET_MAX: return "GET_MAX";
    case UVC_GET_RES: return "GET_RES";
    case UVC_GET_LEN: return "GET_LEN";
    case UVC_GET_INFO: return "GET_INFO";
    case UVC_GET_DEF: return "GET_DEF";
    default: return "query";
  }
}

int DriverIoctl(int fd, unsigned long request, void* argument) {
  Timer t;
  int result = ::ioctl(fd, request, argument);
  int error = result < 0 ? errno : 0;
  if (request == VIDIOC_QUERYCAP && result == 0) SayNode(fd, *static_cast<const v4l2_capability*>(argument));
  if (request != UVCIOC_CTRL_QUERY) {
    errno = error;
    return result;
  }
  const auto* q = static_cast<const uvc_xu_control_query*>(argument);
  ++gRequests.count;
  gRequests.lastUnit = q->unit;
  // The backend asks again after a signal; the request that counts is the one that ended.
  if (error != 0 && error != EINTR) gRequests.lastErrno = error;
  if (Tracing() && error != EINTR) {
    bool get = q->query != UVC_SET_CUR;
    std::string line = Format("UVCIOC_CTRL_QUERY unit %u selector %u %s %u bytes", q->unit, q->selector, QueryName(q->query), q->size);
    if (!get) line += " " + BytesText(q->data, q->size);
    line += " ->";
    if (get && error == 0) line += " " + BytesText(q->data, q->size);
    // The errno by name, and the status the backend makes of it.
    if (error == 0) line += " ok";
    else {
      const char* name = strerrorname_np(error);
      line += std::string(" ") + (name != nullptr ? name : Format("errno %d", error)) + " = " +
              StatusText(platform::linux_uvc::StatusFromErrno(error));
    }
    TraceCall(line, t.Us());
  }
  errno = error;
  return result;
}

}  // namespace

DriverRequests& TheDriverRequests() { return gRequests; }

void InstallDriverTrace() { platform::linux_uvc::SetIoctlForTesting(DriverIoctl); }

void TraceNodesNotAsked() {
  if (!Tracing()) return;
  DIR* walk = opendir("/sys/class/video4linux");
  if (walk == nullptr) return TraceNote("no /sys/class/video4linux: no video4linux node at all");
  std::vector<int> numbers;
  while (const dirent* entry = readdir(walk))
    if (std::strncmp(entry->d_name, "video", 5) == 0 && entry->d_name[5] >= '0' && entry->d_name[5] <= '9')
      numbers.push_back(std::atoi(entry->d_name + 5));
  closedir(walk);
  std::sort(numbers.begin(), numbers.end());
  if (numbers.empty()) TraceNote("no video4linux node at all");
  for (int n : numbers) {
    std::string node = "/dev/video" + std::to_string(n);
    if (std::find(gAsked.begin(), gAsked.end(), node) != gAsked.end()) continue;
    std::ifstream index("/sys/class/video4linux/video" + std::to_string(n) + "/index");
    int first = -1;
    index >> first;
    // A device's first node that cannot be asked is handed out all the same, so that its bind says why.
    if (first == 0) continue;
    int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    const char* name = error != 0 ? strerrorname_np(error) : nullptr;
    TraceNote(node + ": not asked what it is (" + (name != nullptr ? name : "it could not be opened") +
              "), and not its device's first node: left out");
  }
}

}  // namespace harrowlens
