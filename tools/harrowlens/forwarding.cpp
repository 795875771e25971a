// The forwarding table: each operation calls the wrapped one, timed, traces it and records on
// the wire what the tool reports.
#include "forwarding.h"

#include <cstring>

#include "platform/node_header.h"
#include "platform/utf8.h"
#include "reasons.h"
#include "status_text.h"
#include "trace.h"
#include "wire.h"
#include "xu/registers.h"
#include "xu/transport.h"

#if defined(__linux__)
#include "driver_trace.h"
#endif

namespace harrowlens {
namespace {

using platform::Hresult;
using platform::Object;

platform::Table gInner;
platform::Table gForward;
void (*gBeforeRequest)() = nullptr;
Wire gWire;
bool gEnumerating = false;  // between a device handed out by Next and the end of the list
// On the native Linux backend the seam's calls are its imitation of COM: the trace shows the
// nodes and the driver's requests instead.
bool gSeamLines = true;
std::vector<std::pair<Object*, int>> gControls;  // each device's control, as the probe got it
std::uint16_t gLastRegister = 0;  // of the last register block sent, which the GET answers

std::string Result(Hresult status) { return " -> " + StatusText(status); }

// A call of the seam, traced unless the backend speaks for itself.
void SeamCall(const std::string& text, const Timer& timer) {
  if (gSeamLines) TraceCall(text, timer.Us());
}

// What a device's probe came to, once it is over.
void TraceProbed(std::size_t index) {
  const SeenDevice& d = gWire.devices[index];
  TraceNote("device " + std::to_string(index) + " \"" + d.name + "\"" + (d.path.empty() ? "" : " (" + d.path + ")") + ": " +
            (d.answered ? "a bridge camera" : "passed over: " + SkipReason(d)));
}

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
  SeamCall(name + Result(s), t);
  return s;
}

template <auto Operation, typename... Args>
Hresult ForwardChecked(const char* name, Object* object, Args... args) {
  Timer t;
  Hresult s = (gInner.*Operation)(object, args...);
  SeamCall(name + Result(s), t);
  return Checked(object, name, s);
}

void CoUninitialize() {
  Timer t;
  gInner.coUninitialize();
  SeamCall("CoUninitialize", t);
}

Hresult CreateVideoInputEnum(Object* devEnum, Object** monikers) {
  Hresult s = Forward<&platform::Table::createVideoInputEnum>("CreateVideoInputEnum", devEnum, monikers);
#if defined(__linux__)
  if (!gSeamLines) TraceNodesNotAsked();
#endif
  // An empty category, in words: no device at all.
  if (s == platform::HR_FALSE) TraceNote("no video-capture device");
  return s;
}

Hresult Next(Object* monikers, Object** moniker) {
  Timer t;
  Hresult s = gInner.next(monikers, moniker);
  if (gEnumerating) TraceProbed(gWire.devices.size() - 1);
  gEnumerating = s == platform::HR_OK;
  if (gEnumerating) gWire.devices.push_back(SeenDevice{});
  SeamCall("Next" + Result(s), t);
  return s;
}

Hresult ReadString(Object* bag, const char* name, std::u16string* value) {
  Timer t;
  Hresult s = gInner.readString(bag, name, value);
  std::string text = Utf8(*value);
  SeamCall(Format("ReadString %s = \"%s\"", name, text.c_str()) + Result(s), t);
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
  SeamCall("QueryControl" + Result(s), t);
  if (gEnumerating && s >= 0 && *control != nullptr)
    gControls.emplace_back(*control, static_cast<int>(gWire.devices.size()) - 1);
  return Checked(filter, "QueryControl", s);
}

Hresult NumNodes(Object* topology, std::uint32_t* count) {
  Timer t;
  Hresult s = gInner.numNodes(topology, count);
  SeamCall(Format("NumNodes = %u", s >= 0 ? *count : 0u) + Result(s), t);
  return Checked(topology, "NumNodes", s);
}

Hresult NodeType(Object* topology, std::uint32_t node, platform::Guid* type) {
  Timer t;
  Hresult s = gInner.nodeType(topology, node, type);
  SeamCall(Format("NodeType node %u = %s", node, s >= 0 ? GuidText(*type).c_str() : "?") + Result(s), t);
  if (gEnumerating && s >= 0 && *type == platform::KSNODETYPE_DEV_SPECIFIC) gWire.devices.back().unitFound = true;
  return s;
}

// What one request was: its header decoded, and its data.
struct Request {
  bool whole = false;  // the header has its 32 bytes
  platform::NodeHeader header;
  const std::uint8_t* data = nullptr;
  std::uint32_t dataLength = 0;

  bool IsSet() const { return header.IsSet(); }
  // A GET without a buffer asks the control's length.
  bool IsLengthQuery() const { return !IsSet() && (data == nullptr || dataLength == 0); }
  bool IsRead() const { return !IsSet() && !IsLengthQuery(); }
  bool OnRegisters() const { return header.id == hl::XU_CTRL_REG_ACCESS; }
  std::uint16_t RegisterOfBlock() const { return static_cast<std::uint16_t>(data[1] | (data[2] << 8)); }
};

// "SET primary selector 4 flags 0x10000002 node 2 data 20 0F 81 24".
std::string RequestText(const Request& r, std::uint32_t headerLength) {
  if (!r.whole) return Format("header of %u bytes", headerLength);
  const char* kind = r.IsSet() ? "SET" : r.IsLengthQuery() ? "LENGTH" : "GET";
  std::string text = Format("%s %s selector %u flags 0x%08X node %u", kind, SetName(r.header.set).c_str(), r.header.id,
                            r.header.flags, r.header.nodeId);
  if (r.IsSet()) return text + " data " + BytesText(r.data, r.dataLength);
  return r.IsLengthQuery() ? text : text + Format(" buffer %u", r.dataLength);
}

// The request in plain words: what a register block asks, else the control and the direction.
std::string Plain(const Request& r) {
  if (!r.whole) return "a request with a short header";
  if (r.OnRegisters() && r.IsSet() && r.dataLength >= hl::REG_ACCESS_LENGTH) {
    if (r.data[0] == hl::REG_CMD_WRITE) return Format("writing 0x%02X to register 0x%04X", r.data[3], r.RegisterOfBlock());
    return Format("asking for register 0x%04X", r.RegisterOfBlock());
  }
  if (r.OnRegisters() && r.IsRead()) return Format("reading register 0x%04X", gLastRegister);
  return Format(r.IsLengthQuery() ? "asking the length of control %u" : r.IsSet() ? "sending control %u" : "reading control %u",
                r.header.id);
}

Hresult KsProperty(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  if (gBeforeRequest != nullptr) gBeforeRequest();
  Request r;
  r.whole = header != nullptr && headerLength >= platform::KSP_NODE_SIZE;
  if (r.whole) r.header = platform::DecodeNodeHeader(header);
  r.data = static_cast<const std::uint8_t*>(data);
  r.dataLength = data != nullptr ? dataLength : 0;
  std::string line = "KsProperty " + RequestText(r, headerLength);
  std::string plain = Plain(r);
#if defined(__linux__)
  DriverRequests& driver = TheDriverRequests();
  driver.count = 0;
  driver.lastErrno = 0;
#endif
  Timer t;
  Hresult s = gInner.ksProperty(control, header, headerLength, data, dataLength, bytesReturned);
  long long us = t.Us();
  int error = 0;
#if defined(__linux__)
  error = driver.lastErrno;
#endif
  if (r.whole && r.IsSet() && r.OnRegisters() && r.dataLength >= hl::REG_ACCESS_LENGTH) gLastRegister = r.RegisterOfBlock();
  std::uint32_t returned = bytesReturned != nullptr ? *bytesReturned : 0;
  std::string reply;
  // Only the bytes the platform says it filled: the rest of the block is what was there before.
  if (r.whole && r.IsRead() && s >= 0) reply = "data " + BytesText(r.data, returned < dataLength ? returned : dataLength) + " ";
  else if (r.whole && r.IsLengthQuery()) reply = Format("%u bytes ", returned);
  line += " -> " + reply + StatusText(s, error);

  bool primary = r.whole && r.header.set == hl::XU_SET_PRIMARY;
  // A length query answers "more data" with the length; control 24's length classifies the
  // unit, and a unit without it refuses; the primary set refused as not found is how the
  // library learns which set the camera answers.
  bool expected = s >= 0 ||
                  (r.whole && r.IsLengthQuery() && (s == platform::HR_ERROR_MORE_DATA || r.header.id == hl::XU_CTRL_BLOCK)) ||
                  (primary && s == platform::HR_ERROR_SET_NOT_FOUND);
  SeenDevice* device = DeviceOf(control);
  if (!expected) Count(device, Failure{plain, s, error, true, {}});
  // The register window always fills its four bytes; a shorter reply leaves stale ones.
  else if (r.whole && r.IsRead() && s >= 0 && returned < dataLength && r.OnRegisters())
    Count(device, Failure{plain, s, 0, true, Format("the reply filled %u of its %u bytes", returned, dataLength)});
  if (gEnumerating && device != nullptr && r.whole && r.IsRead() && s >= 0 && r.OnRegisters()) {
    device->answered = true;
    device->node = r.header.nodeId;
    device->alternateSet = r.header.set == hl::XU_SET_ALTERNATE;
#if defined(__linux__)
    device->unit = driver.lastUnit;
#endif
  }
#if defined(__linux__)
  // The driver's own requests were traced as they went; a request that sent none says so.
  if (driver.count == 0 && gInner.ksProperty == platform::NativeTable().ksProperty)
    line = "not sent to the driver: " + line.substr(11);
  else if (driver.count > 0)
    line.clear();
#endif
  if (!line.empty()) TraceCall(line, us);
  return s;
}

void Release(Object* object) {
  Timer t;
  gInner.release(object);
  SeamCall("Release", t);
}

int WideToAnsi(const char16_t* text, char* out, int outSize) {
  Timer t;
  int n = gInner.wideToAnsi(text, out, outSize);
  SeamCall(Format("WideToAnsi \"%s\" -> %d", n > 0 ? out : "", n), t);
  return n;
}

void Sleep(std::uint32_t milliseconds) {
  Timer t;
  gInner.sleep(milliseconds);
  TraceCall(Format("Sleep %u ms", milliseconds), t.Us());
}

// A lock that another program kept is the camera's failure, in the words of what happened: the
// operation's requests then fail without going out, so no request names it.
Hresult LockCamera(Object* control, const char16_t* devicePath, std::uint32_t milliseconds) {
  Timer t;
  Hresult s = gInner.lockCamera(control, devicePath, milliseconds);
  SeamCall("LockCamera" + Result(s), t);
  if (s == platform::HR_ERROR_SEM_TIMEOUT)
    Count(DeviceOf(control), Failure{"locking the camera", s, 0, false,
                                     Format("another program held it for %.0f s", milliseconds / 1000.0)});
  return s;
}

void UnlockCamera(Object* control) {
  Timer t;
  gInner.unlockCamera(control);
  SeamCall("UnlockCamera", t);
}

}  // namespace

void InstallForwarding(void (*beforeRequest)()) {
  gInner = platform::Active();
#if defined(__linux__)
  gSeamLines = gInner.next != platform::NativeTable().next;
#endif
  gBeforeRequest = beforeRequest;
  gForward = platform::Table{
      .coInitialize = [] { return Forward<&platform::Table::coInitialize>("CoInitialize"); },
      .coUninitialize = CoUninitialize,
      .createSystemDeviceEnum =
          [](Object** devEnum) { return Forward<&platform::Table::createSystemDeviceEnum>("CreateSystemDeviceEnum", devEnum); },
      .createVideoInputEnum = CreateVideoInputEnum,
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
  InstallDriverTrace();
#endif
}

Wire& TheWire() { return gWire; }

void ForgetWire() {
  gWire.devices.clear();
  gControls.clear();
  gEnumerating = false;
}

}  // namespace harrowlens
