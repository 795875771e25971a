// The forwarding table: each operation calls the wrapped one, timed, and reports it.
#include "trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/node_header.h"
#include "platform/status_names.h"
#include "platform/utf8.h"
#include "xu/transport.h"

#if defined(__linux__)
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <map>

#include "platform/linux/xu_request.h"
#endif

namespace harrowlens {
namespace {

using platform::Hresult;
using platform::Object;

platform::Table gInner;
platform::Table gForward;
bool gTrace = false;
std::string gLogPath;
void (*gBeforeRequest)() = nullptr;
Wire gWire;
bool gEnumerating = false;  // between a device handed out by Next and the end of the list
std::vector<std::pair<Object*, int>> gControls;  // each device's control, as the probe got it
std::uint16_t gLastRegister = 0;  // of the last register block sent, which the GET answers
int gIoctls = 0;                  // Linux: driver requests made by the current KsProperty
int gLastErrno = 0;               // Linux: of the last of them that failed
int gLastUnit = -1;               // Linux: the unit it went to

struct Timer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  long long Us() const {
    auto d = std::chrono::steady_clock::now() - start;
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  }
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void Print(const std::string& what, const Timer& timer) {
  if (gTrace) std::fprintf(stderr, "trace    %s %lld us\n", what.c_str(), timer.Us());
}

std::string Result(Hresult status) { return " -> " + StatusText(status); }

// The device a call on object belongs to: the one being probed, else the owner of the control.
SeenDevice* DeviceOf(Object* object) {
  if (gEnumerating && !gWire.devices.empty()) return &gWire.devices.back();
  // The latest first: a released control's address may come back for a later device.
  for (auto it = gControls.rbegin(); it != gControls.rend(); ++it)
    if (it->first == object) return &gWire.devices[static_cast<std::size_t>(it->second)];
  return nullptr;
}

void Count(SeenDevice* device, const Failure& failure) {
  if (device == nullptr) return;
  if (device->failures++ == 0) device->first = failure;
  device->last = failure;
}

// An interface call of the probe: a failure is the device's.
Hresult Checked(Object* object, const char* call, Hresult s) {
  if (s < 0) Count(DeviceOf(object), Failure{call, s, 0, false, {}});
  return s;
}

std::string Hex(const std::uint8_t* bytes, std::uint32_t length) {
  std::string text;
  for (std::uint32_t i = 0; i < length; ++i) text += Format(i == 0 ? "%02X" : " %02X", bytes[i]);
  return text;
}

std::string GuidText(const platform::Guid& g) {
  return Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3, g.data4[0],
                g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
}

std::string Utf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  int n = platform::Utf16ToUtf8(text.c_str(), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}


std::string SetName(const platform::Guid& set) {
  if (set == hl::XU_SET_PRIMARY) return "primary";
  if (set == hl::XU_SET_ALTERNATE) return "alternate";
  return GuidText(set);
}

// The operations whose trace line is their name and status only.
template <auto Operation, typename... Args>
Hresult Forward(const char* name, Args... args) {
  Timer t;
  Hresult s = (gInner.*Operation)(args...);
  Print(name + Result(s), t);
  return s;
}

template <auto Operation, typename... Args>
Hresult ForwardChecked(const char* name, Object* object, Args... args) {
  Timer t;
  Hresult s = (gInner.*Operation)(object, args...);
  Print(name + Result(s), t);
  return Checked(object, name, s);
}

void CoUninitialize() {
  Timer t;
  gInner.coUninitialize();
  Print("CoUninitialize", t);
}

Hresult Next(Object* monikers, Object** moniker) {
  Timer t;
  Hresult s = gInner.next(monikers, moniker);
  gEnumerating = s == platform::HR_OK;
  if (gEnumerating) {
    SeenDevice device;
    std::error_code error;
    if (!gLogPath.empty()) device.logStart = std::filesystem::file_size(gLogPath, error);
    gWire.devices.push_back(device);
  }
  Print("Next" + Result(s), t);
  return s;
}

Hresult ReadString(Object* bag, const char* name, std::u16string* value) {
  Timer t;
  Hresult s = gInner.readString(bag, name, value);
  std::string text = Utf8(*value);
  Print(Format("ReadString %s = \"%s\"", name, text.c_str()) + Result(s), t);
  if (gEnumerating && std::strcmp(name, "FriendlyName") == 0) {
    SeenDevice& device = gWire.devices.back();
    device.name = text;
    device.nameStatus = s;
    if (s < 0) Count(&device, Failure{"reading its name", s, 0, false, {}});
    // The library reads the path only of a device it could name: the tool asks for itself.
    std::u16string path;
    if (s < 0 && gInner.readString(bag, "DevicePath", &path) >= 0) device.path = Utf8(path);
  }
  if (gEnumerating && std::strcmp(name, "DevicePath") == 0 && s >= 0) gWire.devices.back().path = text;
  return s;
}

Hresult QueryControl(Object* filter, Object** control) {
  Timer t;
  Hresult s = gInner.queryControl(filter, control);
  Print("QueryControl" + Result(s), t);
  if (gEnumerating && s >= 0 && *control != nullptr)
    gControls.emplace_back(*control, static_cast<int>(gWire.devices.size()) - 1);
  return Checked(filter, "QueryControl", s);
}

Hresult NumNodes(Object* topology, std::uint32_t* count) {
  Timer t;
  Hresult s = gInner.numNodes(topology, count);
  Print(Format("NumNodes = %u", s >= 0 ? *count : 0u) + Result(s), t);
  return Checked(topology, "NumNodes", s);
}

Hresult NodeType(Object* topology, std::uint32_t node, platform::Guid* type) {
  Timer t;
  Hresult s = gInner.nodeType(topology, node, type);
  Print(Format("NodeType node %u = %s", node, s >= 0 ? GuidText(*type).c_str() : "?") + Result(s), t);
  if (gEnumerating && s >= 0 && *type == platform::KSNODETYPE_DEV_SPECIFIC) gWire.devices.back().unitFound = true;
  return s;
}

// "SET primary selector 4 flags 0x10000002 node 2 data 20 0F 81 24"; a GET without a buffer
// asks the control's length and reads LENGTH.
std::string Request(const std::uint8_t* header, std::uint32_t headerLength, const void* data,
                    std::uint32_t dataLength) {
  if (header == nullptr || headerLength < 32) return Format("header of %u bytes", headerLength);
  const platform::NodeHeader h = platform::DecodeNodeHeader(header);
  const char* kind = h.IsSet() ? "SET" : (data == nullptr || dataLength == 0) ? "LENGTH" : "GET";
  std::string text =
      Format("%s %s selector %u flags 0x%08X node %u", kind, SetName(h.set).c_str(), h.id, h.flags, h.nodeId);
  if (h.IsSet()) return text + " data " + Hex(static_cast<const std::uint8_t*>(data), dataLength);
  return data == nullptr || dataLength == 0 ? text : text + Format(" buffer %u", dataLength);
}

// The request in plain words: what a register block asks, else the control and the direction.
std::string Plain(const std::uint8_t* header, std::uint32_t headerLength, const void* data, std::uint32_t dataLength) {
  if (header == nullptr || headerLength < 32) return "a request with a short header";
  const platform::NodeHeader h = platform::DecodeNodeHeader(header);
  const std::uint32_t selector = h.id;
  bool set = h.IsSet(), length = !set && (data == nullptr || dataLength == 0);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (selector == hl::XU_CTRL_REG_ACCESS && set && dataLength >= 4) {
    if (bytes[0] == 0x20) return Format("writing 0x%02X to register 0x%04X", bytes[3], bytes[1] | (bytes[2] << 8));
    return Format("asking for register 0x%04X", bytes[1] | (bytes[2] << 8));
  }
  if (selector == hl::XU_CTRL_REG_ACCESS && !set && !length) return Format("reading register 0x%04X", gLastRegister);
  return Format(length ? "asking the length of control %u" : set ? "sending control %u" : "reading control %u", selector);
}

Hresult KsProperty(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  if (gBeforeRequest != nullptr) gBeforeRequest();
  std::string line = "KsProperty " + Request(header, headerLength, data, dataLength);
  std::string plain = Plain(header, headerLength, data, dataLength);
  gIoctls = 0;
  gLastErrno = 0;
  Timer t;
  Hresult s = gInner.ksProperty(control, header, headerLength, data, dataLength, bytesReturned);
  long long us = t.Us();
  const bool whole = header != nullptr && headerLength >= platform::KSP_NODE_SIZE;
  const platform::NodeHeader h = whole ? platform::DecodeNodeHeader(header) : platform::NodeHeader{};
  bool isSet = h.IsSet();
  bool isRead = !isSet && data != nullptr && dataLength > 0;
  std::uint32_t selector = h.id;
  if (isSet && selector == hl::XU_CTRL_REG_ACCESS && dataLength >= 4) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    gLastRegister = static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8));
  }
  std::uint32_t returned = bytesReturned != nullptr ? *bytesReturned : 0;
  std::string reply;
  // Only the bytes the platform says it filled: the rest of the block is what was there before.
  if (isRead && s >= 0)
    reply = "data " + Hex(static_cast<const std::uint8_t*>(data), returned < dataLength ? returned : dataLength) + " ";
  else if (!isSet && !isRead)
    reply = Format("%u bytes ", returned);
  line += " -> " + reply + StatusText(s, gLastErrno);

  bool primary = whole && h.set == hl::XU_SET_PRIMARY;
  bool expected = s >= 0 || (!isSet && !isRead && (s == platform::HR_ERROR_MORE_DATA || selector == hl::XU_CTRL_BLOCK)) ||
                  (primary && s == platform::HR_ERROR_SET_NOT_FOUND);
  SeenDevice* device = DeviceOf(control);
  if (!expected) Count(device, Failure{plain, s, gLastErrno, true, {}});
  // The register window always fills its four bytes; a shorter reply leaves stale ones.
  else if (isRead && s >= 0 && returned < dataLength && selector == hl::XU_CTRL_REG_ACCESS)
    Count(device, Failure{plain, s, 0, true, Format("the reply filled %u of its %u bytes", returned, dataLength)});
  if (gEnumerating && device != nullptr && isRead && s >= 0 && selector == hl::XU_CTRL_REG_ACCESS) {
    device->answered = true;
    device->node = h.nodeId;
    device->alternateSet = h.set == hl::XU_SET_ALTERNATE;
    device->unit = gLastUnit;
  }
  // On Linux the driver's own requests were traced as they went; a request that sent none says so.
#if defined(__linux__)
  if (gIoctls == 0 && gInner.ksProperty == platform::NativeTable().ksProperty)
    line = "not sent to the driver: " + line.substr(11);
  else if (gIoctls > 0)
    line.clear();
#endif
  if (gTrace && !line.empty()) std::fprintf(stderr, "trace    %s %lld us\n", line.c_str(), us);
  return s;
}

#if defined(__linux__)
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

// The driver's request as it goes: "UVCIOC_CTRL_QUERY unit 2 selector 4 SET_CUR 4 bytes 00 4D B0 00 -> ok".
int DriverIoctl(int fd, unsigned long request, void* argument) {
  Timer t;
  int result = ::ioctl(fd, request, argument);
  int error = result < 0 ? errno : 0;
  if (request != UVCIOC_CTRL_QUERY) return result;
  const auto* q = static_cast<const uvc_xu_control_query*>(argument);
  ++gIoctls;
  gLastUnit = q->unit;
  if (error != 0 && error != EINTR) gLastErrno = error;
  if (gTrace && error != EINTR) {
    bool get = q->query != UVC_SET_CUR;
    std::string line = Format("UVCIOC_CTRL_QUERY unit %u selector %u %s %u bytes", q->unit, q->selector, QueryName(q->query), q->size);
    if (!get) line += " " + Hex(q->data, q->size);
    line += " ->";
    if (get && error == 0) line += " " + Hex(q->data, q->size);
    const char* name = error != 0 ? strerrorname_np(error) : nullptr;
    // The errno, and the status the backend makes of it.
    if (error == 0) line += " ok";
    else line += std::string(" ") + (name != nullptr ? name : Format("errno %d", error)) + " = " +
                 StatusText(platform::linux_uvc::StatusFromErrno(error));
    std::fprintf(stderr, "trace    %s %lld us\n", line.c_str(), t.Us());
  }
  errno = error;
  return result;
}
#endif

void Release(Object* object) {
  Timer t;
  gInner.release(object);
  Print("Release", t);
}

int WideToAnsi(const char16_t* text, char* out, int outSize) {
  Timer t;
  int n = gInner.wideToAnsi(text, out, outSize);
  Print(Format("WideToAnsi \"%s\" -> %d", n > 0 ? out : "", n), t);
  return n;
}

void Sleep(std::uint32_t milliseconds) {
  Timer t;
  gInner.sleep(milliseconds);
  Print(Format("Sleep %u ms", milliseconds), t);
}

// A lock that another program kept is the camera's failure, in the words of what happened: the
// operation's requests then fail without going out, so no request names it.
Hresult LockCamera(Object* control, const char16_t* devicePath, std::uint32_t milliseconds) {
  Timer t;
  Hresult s = gInner.lockCamera(control, devicePath, milliseconds);
  Print("LockCamera" + Result(s), t);
  if (s == platform::HR_ERROR_SEM_TIMEOUT)
    Count(DeviceOf(control), Failure{"locking the camera", s, 0, false,
                                     Format("another program held it for %.0f s", milliseconds / 1000.0)});
  return s;
}

void UnlockCamera(Object* control) {
  Timer t;
  gInner.unlockCamera(control);
  Print("UnlockCamera", t);
}

}  // namespace

void InstallForwarding(bool trace, const std::string& logPath, void (*beforeRequest)()) {
  gInner = platform::Active();
  gTrace = trace;
  gLogPath = logPath;
  gBeforeRequest = beforeRequest;
  gForward = platform::Table{
      .coInitialize = [] { return Forward<&platform::Table::coInitialize>("CoInitialize"); },
      .coUninitialize = CoUninitialize,
      .createSystemDeviceEnum =
          [](Object** devEnum) { return Forward<&platform::Table::createSystemDeviceEnum>("CreateSystemDeviceEnum", devEnum); },
      .createVideoInputEnum =
          [](Object* devEnum, Object** monikers) {
            return Forward<&platform::Table::createVideoInputEnum>("CreateVideoInputEnum", devEnum, monikers);
          },
      .reset = [](Object* monikers) { return Forward<&platform::Table::reset>("Reset", monikers); },
      .next = Next,
      .bindToStorage = [](Object* moniker, Object** bag) { return Forward<&platform::Table::bindToStorage>("BindToStorage", moniker, bag); },
      .readString = ReadString,
      .bindToObject =
          [](Object* moniker, Object** filter) {
            return ForwardChecked<&platform::Table::bindToObject>("BindToObject", moniker, filter);
          },
      .queryControl = QueryControl,
      .queryTopology =
          [](Object* filter, Object** topology) {
            return ForwardChecked<&platform::Table::queryTopology>("QueryTopology", filter, topology);
          },
      .numNodes = NumNodes,
      .nodeType = NodeType,
      .ksProperty = KsProperty,
      .release = Release,
      .wideToAnsi = WideToAnsi,
      .sleep = Sleep,
      .lockCamera = LockCamera,
      .unlockCamera = UnlockCamera,
  };
  platform::SetActive(&gForward);
#if defined(__linux__)
  platform::linux_uvc::SetIoctlForTesting(DriverIoctl);
#endif
}

Wire& TheWire() { return gWire; }

void ForgetWire() {
  gWire.devices.clear();
  gControls.clear();
  gEnumerating = false;
}

void TraceExport(const std::string& text) {
  if (gTrace) std::fprintf(stderr, "trace  %s\n", text.c_str());
}

std::string StatusText(Hresult status, int error) {
  const platform::StatusName* row = platform::FindStatusName(status);
  std::string text = row != nullptr ? Format("%s (0x%08X)", row->name, static_cast<std::uint32_t>(status))
                                    : Format("HRESULT 0x%08X", static_cast<std::uint32_t>(status));
#if defined(__linux__)
  if (error != 0) {
    const char* name = strerrorname_np(error);
    return (name != nullptr ? std::string(name) : Format("errno %d", error)) + ", as " + text;
  }
#else
  (void)error;
#endif
  return text;
}

std::string FailureWords(const Failure& failure) {
  if (!failure.detail.empty()) return failure.detail;
  const platform::StatusName* row = platform::FindStatusName(failure.status);
  std::string number = Format("0x%08X", static_cast<std::uint32_t>(failure.status));
  std::string status = row != nullptr ? std::string(row->name) + " " + number : "HRESULT " + number;
#if defined(__linux__)
  if (failure.error != 0) {
    const char* name = strerrorname_np(failure.error);
    status = (name != nullptr ? std::string(name) : Format("errno %d", failure.error)) + ", as " + status;
  }
#endif
  return row != nullptr ? std::string(row->meaning) + " (" + status + ")" : "the call failed (" + status + ")";
}

}  // namespace harrowlens
