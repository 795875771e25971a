// The backend's ioctl, wrapped: "UVCIOC_CTRL_QUERY unit 2 selector 4 SET_CUR 4 bytes 00 4D B0 00 -> ok".
#include "driver_trace.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/xu_request.h"
#include "status_text.h"
#include "trace.h"

namespace harrowlens {
namespace {

DriverRequests gRequests;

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
  if (request != UVCIOC_CTRL_QUERY) return result;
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

}  // namespace harrowlens
