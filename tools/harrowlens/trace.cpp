// The forwarding table: each operation calls the wrapped one, timed, and reports it.
#include "trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/utf8.h"
#include "xu/transport.h"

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
bool gCounting = false;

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

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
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
  if (gEnumerating && std::strcmp(name, "FriendlyName") == 0) {
    gWire.devices.back().name = text;
    gWire.devices.back().nameStatus = s;
  }
  Print(Format("ReadString %s = \"%s\"", name, text.c_str()) + Result(s), t);
  return s;
}

Hresult NumNodes(Object* topology, std::uint32_t* count) {
  Timer t;
  Hresult s = gInner.numNodes(topology, count);
  Print(Format("NumNodes = %u", s >= 0 ? *count : 0u) + Result(s), t);
  return s;
}

Hresult NodeType(Object* topology, std::uint32_t node, platform::Guid* type) {
  Timer t;
  Hresult s = gInner.nodeType(topology, node, type);
  Print(Format("NodeType node %u = %s", node, s >= 0 ? GuidText(*type).c_str() : "?") + Result(s), t);
  return s;
}

// "SET primary selector 4 flags 0x10000002 node 2 data 20 0F 81 24"; a GET without a buffer
// asks the control's length and reads LENGTH.
std::string Request(const std::uint8_t* header, std::uint32_t headerLength, const void* data,
                    std::uint32_t dataLength) {
  if (header == nullptr || headerLength < 32) return Format("header of %u bytes", headerLength);
  std::uint32_t flags = Le32(header + 20);
  const char* kind = (flags & 0x2) ? "SET" : (data == nullptr || dataLength == 0) ? "LENGTH" : "GET";
  std::string text = Format("%s %s selector %u flags 0x%08X node %u", kind, SetName(platform::GuidAt(header)).c_str(),
                            Le32(header + 16), flags, Le32(header + 24));
  if (flags & 0x2) return text + " data " + Hex(static_cast<const std::uint8_t*>(data), dataLength);
  return data == nullptr || dataLength == 0 ? text : text + Format(" buffer %u", dataLength);
}

Hresult KsProperty(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  if (gBeforeRequest != nullptr) gBeforeRequest();
  std::string line = "KsProperty " + Request(header, headerLength, data, dataLength);
  Timer t;
  Hresult s = gInner.ksProperty(control, header, headerLength, data, dataLength, bytesReturned);
  long long us = t.Us();
  bool isSet = headerLength >= 32 && (Le32(header + 20) & 0x2);
  bool isRead = !isSet && data != nullptr && dataLength > 0;
  std::uint32_t returned = bytesReturned != nullptr ? *bytesReturned : 0;
  std::string reply;
  if (isRead && s >= 0)
    reply = "data " + Hex(static_cast<const std::uint8_t*>(data), returned < dataLength ? returned : dataLength) + " ";
  else if (!isSet && !isRead)
    reply = Format("%u bytes ", returned);
  line += " -> " + reply + StatusText(s);

  bool expected = s >= 0 || (!isSet && !isRead && s == platform::HR_ERROR_MORE_DATA);
  if (gCounting && !expected && gWire.failures++ == 0) gWire.firstFailure = line;
  if (gEnumerating && isRead && s >= 0 && Le32(header + 16) == hl::XU_CTRL_REG_ACCESS) {
    SeenDevice& device = gWire.devices.back();
    device.answered = true;
    device.node = Le32(header + 24);
    device.alternateSet = platform::GuidAt(header) == hl::XU_SET_ALTERNATE;
  }
  if (gTrace) std::fprintf(stderr, "trace    %s %lld us\n", line.c_str(), us);
  return s;
}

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
          [](Object* moniker, Object** filter) { return Forward<&platform::Table::bindToObject>("BindToObject", moniker, filter); },
      .queryControl =
          [](Object* filter, Object** control) { return Forward<&platform::Table::queryControl>("QueryControl", filter, control); },
      .queryTopology =
          [](Object* filter, Object** topology) { return Forward<&platform::Table::queryTopology>("QueryTopology", filter, topology); },
      .numNodes = NumNodes,
      .nodeType = NodeType,
      .ksProperty = KsProperty,
      .release = Release,
      .wideToAnsi = WideToAnsi,
      .sleep = Sleep,
  };
  platform::SetActive(&gForward);
}

Wire& TheWire() { return gWire; }

void MarkAction() {
  gCounting = true;
  gWire.failures = 0;
  gWire.firstFailure.clear();
}

void TraceExport(const std::string& text) {
  if (gTrace) std::fprintf(stderr, "trace  %s\n", text.c_str());
}

std::string StatusText(Hresult status) {
  struct Name {
    std::uint32_t status;
    const char* name;
  };
  static const Name kNames[] = {
      {0x00000000, "S_OK"},          {0x00000001, "S_FALSE"},
      {0x80004001, "E_NOTIMPL"},     {0x80004002, "E_NOINTERFACE"},
      {0x80004003, "E_POINTER"},     {0x80004005, "E_FAIL"},
      {0x8007000E, "E_OUTOFMEMORY"}, {0x80070005, "E_ACCESSDENIED"},
      {0x80020005, "DISP_E_TYPEMISMATCH"}, {0x80010106, "RPC_E_CHANGED_MODE"},
      {0x80070002, "ERROR_FILE_NOT_FOUND"}, {0x8007001F, "ERROR_GEN_FAILURE"},
      {0x80070057, "ERROR_INVALID_PARAMETER"}, {0x800700EA, "ERROR_MORE_DATA"},
      {0x80070490, "ERROR_NOT_FOUND"}, {0x80070492, "ERROR_SET_NOT_FOUND"},
      {0x8007048F, "ERROR_DEVICE_NOT_CONNECTED"},
  };
  auto value = static_cast<std::uint32_t>(status);
  for (const Name& n : kNames)
    if (n.status == value) return Format("%s (0x%08X)", n.name, value);
  return Format("HRESULT 0x%08X", value);
}

}  // namespace harrowlens
