// A USB video-class camera in user space, attached to the guest's kernel through vhci-hcd over
// USB/IP. Its extension unit answers with the simulated platform's bridge model. It logs every
// class request it receives, one line each, before it answers, so that a test reads the log as
// soon as a call returns. A control file, read at each extension-unit request, presets bridge
// registers and orders one misbehaviour; one left from before the camera was plugged in is
// dropped. A camera unplugged (vhci_hcd's detach) ends its emulator; another started on the same
// port plugs it in again, as a new device. Its streaming interface streams video when the host
// commits (uvc_stream.cpp), its payloads interleaved with the control requests on the one
// connection: a control request is answered at once, whatever IN transfers are pending.
//
// Usage: uvc_emulator --port N --layout NAME --log PATH --control PATH [--product TEXT]
//                     [--interface N]   (its VideoControl interface; streaming the next one)
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camera_layout.h"
#include "platform/node_header.h"
#include "platform/sim/bridge.h"
#include "uvc_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4;
constexpr std::int32_t kStall = -32, kUnlinked = -104;
constexpr std::uint8_t SET_CUR = 0x01, GET_CUR = 0x81, GET_LEN = 0x85, GET_INFO = 0x86;

struct Options {
  int port = 0;
  vm::Layout layout = vm::Layout::Bridge;
  std::string layoutName = "bridge";
  std::string product;  // empty: the camera has no product string
  std::string logPath, controlPath;
  std::uint8_t videoControl = vm::kVideoControlInterface;
};

// The misbehaviour the control file ordered: after `skip` more extension-unit requests, the
// next `times` of them misbehave.
struct Order {
  std::string kind;  // stall, short, hang, vanish
  int argument = 0;  // stall: the request-error code; short: the bytes answered
  int skip = 0;
  int times = 0;
};

struct Camera {
  Options options;
  sim::Bridge bridge = sim::NewBridge();
  std::vector<vm::Unit> units;
  vm::Stream stream = vm::NewStream();
  std::uint8_t errorCode = 0;
  Order order;
  std::size_t sensorLogged = 0;
  std::FILE* log = nullptr;
  std::set<std::uint32_t> hanging;  // seqnums never answered
};

std::uint32_t Be32(const std::uint8_t* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}

// Moves exactly n bytes through the socket; false when it is closed.
bool Transfer(int fd, void* buffer, std::size_t n, bool write) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    const ssize_t moved = write ? ::write(fd, p, n) : ::read(fd, p, n);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    p += moved;
    n -= static_cast<std::size_t>(moved);
  }
  return true;
}
bool ReadAll(int fd, void* buffer, std::size_t n) { return Transfer(fd, buffer, n, false); }
bool WriteAll(int fd, const void* buffer, std::size_t n) { return Transfer(fd, const_cast<void*>(buffer), n, true); }

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string text;
  char part[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(part, sizeof part, i ? " %02X" : "%02X", p[i]);
    text += part;
  }
  return text;
}

void Log(Camera& c, const std::string& line) {
  std::fprintf(c.log, "%s\n", line.c_str());
  std::fflush(c.log);
}

Bytes StringDescriptor(const std::string& text) {
  Bytes b = {0, 0x03};
  for (unsigned char ch : text) {  // the test names are ASCII
    b.push_back(ch);
    b.push_back(0);
  }
  b[0] = static_cast<std::uint8_t>(b.size());
  return b;
}

// Reads the control file, if there is one, and removes it: "reg ADDR VALUE" lines (hex) set
// bridge registers at once, a "stall CODE [SKIP [TIMES]]", "short BYTES [SKIP]", "hang [SKIP]"
// or "vanish [SKIP]" line orders a misbehaviour.
void ReadControl(Camera& c) {
  std::ifstream in(c.options.controlPath);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "reg") {
      unsigned address = 0, value = 0;
      words >> std::hex >> address >> value;
      c.bridge.regs[address & 0xFFFF] = static_cast<std::uint8_t>(value);
      Log(c, "preset reg " + Hex(reinterpret_cast<std::uint8_t*>(&address), 2) + " = " + std::to_string(value));
    } else if (!kind.empty()) {
      Order order{kind, 0, 0, 1};
      if (kind == "stall" || kind == "short") words >> order.argument;
      words >> order.skip;
      if (!(words >> order.times)) order.times = 1;
      c.order = order;
    }
  }
  in.close();
  std::remove(c.options.controlPath.c_str());
}

// The header of the property request that this UVC request is on Windows.
void KsHeader(const vm::Unit& unit, std::uint8_t selector, bool get, std::uint8_t (&header)[platform::KSP_NODE_SIZE]) {
  const std::uint32_t kind = get ? platform::KSPROPERTY_TYPE_GET : platform::KSPROPERTY_TYPE_SET;
  platform::EncodeNodeHeader({.set = unit.guid, .id = selector, .flags = kind | platform::KSPROPERTY_TYPE_TOPOLOGY},
                             header);
}

sim::Answers AnswersOf(const vm::Unit& unit) {
  if (unit.guid == sim::XU_SET_PRIMARY) return sim::Answers::Primary;
  if (unit.guid == sim::XU_SET_ALTERNATE) return sim::Answers::Alternate;
  return sim::Answers::Neither;
}

const char* QueryName(std::uint8_t request) {
  switch (request) {
    case 0x01: return "SET_CUR";
    case 0x81: return "GET_CUR";
    case 0x82: return "GET_MIN";
    case 0x83: return "GET_MAX";
    case 0x84: return "GET_RES";
    case 0x85: return "GET_LEN";
    case 0x86: return "GET_INFO";
    case 0x87: return "GET_DEF";
    default: return "REQUEST";
  }
}

enum class Outcome { Answer, Stall, Hang, Vanish };

// One extension-unit request; out holds the answer for a GET.
Outcome UnitRequest(Camera& c, const vm::Unit& unit, std::uint8_t request, std::uint8_t selector,
                    std::uint16_t length, const Bytes& in, Bytes* out, std::string* note) {
  ReadControl(c);
  if (!c.order.kind.empty() && c.order.skip-- <= 0) {
    Order order = c.order;
    if (--c.order.times <= 0) c.order = Order{};
    *note = order.kind;
    if (order.kind == "stall") {
      c.errorCode = static_cast<std::uint8_t>(order.argument);
      *note += " " + std::to_string(order.argument);
      return Outcome::Stall;
    }
    if (order.kind == "hang") return Outcome::Hang;
    if (order.kind == "vanish") return Outcome::Vanish;
    if (order.kind == "short" && (request & 0x80)) {
      *note += " " + std::to_string(order.argument);
      length = static_cast<std::uint16_t>(std::min<int>(order.argument, length));
    }
  }
  if (!unit.bridge) {
    c.errorCode = 0x06;  // invalid control
    return Outcome::Stall;
  }
  auto control = c.bridge.controlLength.find(selector);
  if (control == c.bridge.controlLength.end()) {
    c.errorCode = 0x06;
    return Outcome::Stall;
  }
  c.errorCode = 0;
  if (request == GET_LEN) {
    *out = {static_cast<std::uint8_t>(control->second), static_cast<std::uint8_t>(control->second >> 8)};
  } else if (request == GET_INFO) {
    *out = {0x03};
  } else if (request == GET_CUR || request == SET_CUR) {
    std::uint8_t header[platform::KSP_NODE_SIZE];
    KsHeader(unit, selector, request == GET_CUR, header);
    Bytes block = request == GET_CUR ? Bytes(control->second) : in;
    std::uint32_t returned = 0;
    platform::Hresult hr = sim::BridgeProperty(c.bridge, AnswersOf(unit), sim::NodeKind::Unit, header, sizeof header, block.data(),
                                               static_cast<std::uint32_t>(block.size()), &returned);
    if (platform::Failed(hr)) {
      c.errorCode = 0x07;  // unknown
      return Outcome::Stall;
    }
    if (request == GET_CUR) *out = block;
  } else {
    *out = Bytes(control->second);  // minimum, maximum, resolution and default are 0
  }
  if (out->size() > length) out->resize(length);
  return Outcome::Answer;
}

// The standard requests that end the stream: alternate setting 0 of the streaming interface, or
// CLEAR_FEATURE(ENDPOINT_HALT) on its endpoint, which the driver sends at stream-off.
void StreamingStandardRequest(Camera& c, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                              std::uint16_t index) {
  std::string event;
  if (request == 0x0B && value == 0 && index == c.options.videoControl + 1) vm::StopStream(c.stream, "alternate 0", &event);
  if (request == 0x01 && (type & 0x1F) == 0x02 && value == 0 && index == vm::kStreamingEndpoint)
    vm::StopStream(c.stream, "halt cleared", &event);
  if (!event.empty()) Log(c, event);
}

// A control transfer: the setup packet and, for OUT, its data. Returns what to do; out holds
// an IN answer.
Outcome Control(Camera& c, const std::uint8_t* setup, const Bytes& in, Bytes* out) {
  const std::uint8_t type = setup[0], request = setup[1];
  const std::uint16_t value = setup[2] | (setup[3] << 8), index = setup[4] | (setup[5] << 8),
                      length = setup[6] | (setup[7] << 8);
  out->clear();
  if ((type & 0x60) == 0) {  // standard
    StreamingStandardRequest(c, type, request, value, index);
    if (request == 0x06) {
      const std::uint8_t kind = value >> 8, number = value & 0xFF;
      if (kind == 1) *out = vm::DeviceDescriptor(!c.options.product.empty());
      else if (kind == 2) *out = vm::ConfigurationDescriptor(c.options.layout, c.options.videoControl);
      else if (kind == 3 && number == 0) *out = {4, 3, 0x09, 0x04};
      else if (kind == 3 && number == 1) *out = StringDescriptor("Harrowlensio test");
      else if (kind == 3 && number == 2 && !c.options.product.empty()) *out = StringDescriptor(c.options.product);
      else return Outcome::Stall;
    } else if (request == 0x00) {
      *out = {0, 0};
    } else if (request == 0x08) {
      *out = {1};
    } else if (request == 0x0A) {
      *out = {0};
    } else if (request != 0x09 && request != 0x0B && request != 0x01 && request != 0x03) {
      return Outcome::Stall;
    }
    if (out->size() > length) out->resize(length);
    return Outcome::Answer;
  }
  // Class requests to an interface: wIndex is entity << 8 | interface, wValue selector << 8.
  const std::uint8_t entity = index >> 8, interface = index & 0xFF, selector = value >> 8;
  std::string line = std::string("class ") + QueryName(request) + " if=" + std::to_string(interface) +
                     " unit=" + std::to_string(entity) + " sel=" + std::to_string(selector) +
                     " len=" + std::to_string(length);
  if (!(request & 0x80)) line += " data=" + Hex(in.data(), in.size());
  std::string note, event;
  Outcome outcome = Outcome::Stall;
  const std::uint8_t videoControl = c.options.videoControl, streaming = static_cast<std::uint8_t>(videoControl + 1);
  if (interface == streaming) {
    if (vm::StreamControl(c.stream, request, selector, in, out, &event)) outcome = Outcome::Answer;
    if (out->size() > length) out->resize(length);
  } else if (interface == videoControl && entity == 0 && selector == 2 && request == GET_CUR) {
    *out = {c.errorCode};  // the request-error code of the last request
    outcome = Outcome::Answer;
  } else {
    for (const vm::Unit& unit : c.units)
      if (interface == videoControl && unit.id == entity)
        outcome = UnitRequest(c, unit, request, selector, length, in, out, &note);
  }
  static const char* kOutcome[] = {"ok", "stall", "hang", "vanish"};
  line += std::string(" -> ") + kOutcome[static_cast<int>(outcome)];
  if (!note.empty()) line += " (" + note + ")";
  if (outcome == Outcome::Answer && (request & 0x80)) line += " answer=" + Hex(out->data(), out->size());
  Log(c, line);
  if (!event.empty()) Log(c, event);
  for (; c.sensorLogged < c.bridge.sensorTransfers.size(); ++c.sensorLogged) {
    const sim::SensorTransfer& t = c.bridge.sensorTransfers[c.sensorLogged];
    char address[8];
    std::snprintf(address, sizeof address, "%04X", t.address);
    Log(c, std::string("sensor ") + (t.write ? "write " : "read ") + address + " " + Hex(t.data.data(), t.data.size()));
  }
  return outcome;
}

bool Reply(int fd, std::uint32_t command, std::uint32_t seqnum, std::int32_t status, const Bytes& data) {
  std::uint8_t h[48] = {};
  PutBe32(h, command);
  PutBe32(h + 4, seqnum);
  PutBe32(h + 20, static_cast<std::uint32_t>(status));
  if (command == RET_SUBMIT) PutBe32(h + 24, static_cast<std::uint32_t>(data.size()));
  return WriteAll(fd, h, sizeof h) && (data.empty() || WriteAll(fd, data.data(), data.size()));
}

// Sends the stream's payloads as they fall due, until the kernel's next command can be read;
// false when the connection is gone.
bool AwaitCommand(Camera& c, int fd) {
  for (;;) {
    vm::InTransfer transfer{};
    Bytes payload;
    while (vm::TakePayload(c.stream, vm::MonotonicNs(), &transfer, &payload))
      if (!Reply(fd, RET_SUBMIT, transfer.seqnum, 0, payload)) return false;
    const std::int64_t wait = vm::NextPayloadIn(c.stream, vm::MonotonicNs());
    const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd socket{fd, POLLIN, 0};
    const int ready = ::ppoll(&socket, 1, wait < 0 ? nullptr : &timeout, nullptr);
    if (ready > 0) return true;  // a command, or the end of the connection, which the read sees
    if (ready < 0 && errno != EINTR) return false;
  }
}

int Serve(Camera& c, int fd) {
  for (;;) {
    std::uint8_t h[48];
    if (!AwaitCommand(c, fd) || !ReadAll(fd, h, sizeof h)) return 0;  // detached
    const std::uint32_t command = Be32(h), seqnum = Be32(h + 4), direction = Be32(h + 12), ep = Be32(h + 16);
    if (command == CMD_UNLINK) {
      const std::uint32_t target = Be32(h + 20);
      const bool pending = c.hanging.erase(target) > 0 || vm::UnlinkIn(c.stream, target);
      if (!Reply(fd, RET_UNLINK, seqnum, pending ? kUnlinked : 0, {})) return 0;
      continue;
    }
    if (command != CMD_SUBMIT) return 1;
    const std::uint32_t length = Be32(h + 24);
    Bytes in;
    if (direction == 0 && length > 0) {
      in.resize(length);
      if (!ReadAll(fd, in.data(), length)) return 0;
    }
    if (ep != 0) {  // the streaming endpoint: answered when a payload is due
      c.stream.pending.push_back({seqnum, length});
      continue;
    }
    Bytes out;
    Outcome outcome = Control(c, h + 40, in, &out);
    if (outcome == Outcome::Vanish) return 0;
    if (outcome == Outcome::Hang) {
      c.hanging.insert(seqnum);
      continue;
    }
    // An OUT transfer reports the bytes it took.
    const std::int32_t status = outcome == Outcome::Stall ? kStall : 0;
    if (direction == 0) {
      std::uint8_t r[48] = {};
      PutBe32(r, RET_SUBMIT);
      PutBe32(r + 4, seqnum);
      PutBe32(r + 20, static_cast<std::uint32_t>(status));
      PutBe32(r + 24, status == 0 ? length : 0);
      if (!WriteAll(fd, r, sizeof r)) return 0;
    } else if (!Reply(fd, RET_SUBMIT, seqnum, status, status == 0 ? out : Bytes{})) {
      return 0;
    }
  }
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--port") o->port = std::atoi(value.c_str());
    else if (key == "--layout" && vm::LayoutFromName(value, &o->layout)) o->layoutName = value;
    else if (key == "--product") o->product = value;
    else if (key == "--log") o->logPath = value;
    else if (key == "--control") o->controlPath = value;
    else if (key == "--interface") o->videoControl = static_cast<std::uint8_t>(std::atoi(value.c_str()));
    else return false;
  }
  return !o->logPath.empty() && !o->controlPath.empty();
}

// A camera plugged in again takes no order given while it was away: a press then reached nobody.
void ForgetOrdersFromBeforeThePlug(const Options& o) { std::remove(o.controlPath.c_str()); }

// Attaches the kernel's end of the socket at the port. A port whose camera was just unplugged is
// free again only once the host controller has torn the old connection down: tried for 5 s.
bool AttachAtPort(const std::string& attach) {
  for (int attempt = 0;; ++attempt) {
    const int sysfs = ::open("/sys/devices/platform/vhci_hcd.0/attach", O_WRONLY);
    const bool attached = sysfs >= 0 && ::write(sysfs, attach.data(), attach.size()) == static_cast<ssize_t>(attach.size());
    if (sysfs >= 0) ::close(sysfs);
    if (attached) return true;
    if (attempt == 100) return false;
    ::usleep(50000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Camera c;
  if (!ParseOptions(argc, argv, &c.options)) {
    std::fprintf(stderr, "usage: uvc_emulator --port N --layout NAME --log PATH --control PATH [--product TEXT]\n");
    return 2;
  }
  c.units = vm::ExtensionUnits(c.options.layout);
  c.log = std::fopen(c.options.logPath.c_str(), "a");
  if (c.log == nullptr) return 1;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  // port, the kernel's end, device id (bus 1, device 2 + port), high speed
  const std::string attach = std::to_string(c.options.port) + " " + std::to_string(pair[1]) + " " +
                             std::to_string((1 << 16) | (2 + c.options.port)) + " 3";
  ForgetOrdersFromBeforeThePlug(c.options);
  if (!AttachAtPort(attach)) {
    std::perror("attach");
    return 1;
  }
  ::close(pair[1]);
  Log(c, "attached port " + std::to_string(c.options.port) + " layout " + c.options.layoutName + " interface " +
             std::to_string(c.options.videoControl));
  const int result = Serve(c, pair[0]);
  Log(c, "gone");
  return result;
}
