// What the devices tests share: small named worlds, the platform calls as short text, the log
// file's messages, and the objects and references the simulated platform handed out.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "log/log.h"
#include "support/log_fixture.h"
#include "platform/sim/sim.h"
#include "support/sim_fixture.h"
#include "xu/attach_state.h"

namespace hltest {

// Named worlds.
inline void PlainWebcamThenBridgeCamera() {
  sim::AddDevice(sim::PlainWebcam());
  sim::AddDevice(sim::BridgeCamera());
}
// Two bridge cameras: "Camera A" (primary set, unit node 2) and "Camera B" (alternate, node 5).
inline void TwoBridgeCameras() {
  sim::AddDevice(sim::BridgeCamera(u"Camera A", sim::Answers::Primary, 2, 4));
  sim::AddDevice(sim::BridgeCamera(u"Camera B", sim::Answers::Alternate, 5, 6));
}
// A camera with an extension unit that answers neither property set: the probe ends in "no qrx".
inline sim::Device& SilentCamera() { return sim::AddDevice(sim::BridgeCamera(u"Silent", sim::Answers::Neither)); }

inline const char* KindName(sim::ObjectKind kind) {
  static const char* const kNames[] = {"DeviceEnum", "MonikerEnum", "Moniker", "PropertyBag",
                                       "Filter",     "Control",     "Topology"};
  return kNames[static_cast<int>(kind)];
}

// One platform call as text: "Next 1", "Release Filter 1", "NodeType 1:2", "CoInitialize".
inline std::string CallText(const sim::Call& c) {
  std::string text = sim::OpName(c.op);
  if (c.op == sim::Op::Release) text += std::string(" ") + KindName(c.kind);
  bool onDevice = c.device >= 0 && (c.kind != sim::ObjectKind::MonikerEnum || c.op == sim::Op::Next);
  if (onDevice) text += " " + std::to_string(c.device);
  if (c.op == sim::Op::NodeType) text += ":" + std::to_string(c.value);
  return text;
}

// Every platform call from position `from` of the call log.
inline std::vector<std::string> Trace(std::size_t from = 0) {
  const auto& calls = sim::TheWorld().calls;
  std::vector<std::string> out;
  for (std::size_t i = from; i < calls.size(); ++i) out.push_back(CallText(calls[i]));
  return out;
}

// The latest control the platform handed out for a device, as the library holds it.
inline platform::Object* ControlOf(int device) {
  platform::Object* found = nullptr;
  for (sim::Object* o : sim::TheWorld().objects)
    if (o->kind == sim::ObjectKind::Control && o->device == device) found = reinterpret_cast<platform::Object*>(o);
  return found;
}

// References still held of every kind but controls: the enumeration must give all of them back.
inline int LiveNonControlReferences() {
  int n = 0;
  for (sim::ObjectKind k : {sim::ObjectKind::DeviceEnum, sim::ObjectKind::MonikerEnum, sim::ObjectKind::Moniker, sim::ObjectKind::PropertyBag,
                      sim::ObjectKind::Filter, sim::ObjectKind::Topology})
    n += sim::LiveReferences(k);
  return n;
}

struct LogLine {
  std::string file;  // the source file's name without its folder
  std::string message;
  bool operator==(const LogLine&) const = default;
};
inline void PrintTo(const LogLine& l, std::ostream* os) { *os << l.file << ": \"" << l.message << "\""; }

// The simulated platform, the library at its load-time state and a log file of this test's own.
class DevicesTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    logPath_ = UniqueTempPath("devices");
    std::remove(logPath_.c_str());
    hl::LOG_Init(logPath_.c_str());
  }
  void TearDown() override {
    SimTest::TearDown();
    std::remove(logPath_.c_str());
  }

  // The log file's lines, in order; each must be a level-3 line with a source position.
  std::vector<LogLine> LogLines() const {
    static const std::regex kLine(R"(\[0\]> (.*[/\\])?([^/\\]+)\([0-9]+\):Debug (.*))");
    std::vector<LogLine> out;
    std::string bytes = FileBytes(logPath_);
    for (std::size_t start = 0; start < bytes.size();) {
      std::size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      std::smatch m;
      if (std::regex_match(line, m, kLine))
        out.push_back({m[2], m[3]});
      else
        out.push_back({"?", "malformed: " + line});
      start = end + 2;
    }
    return out;
  }
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    for (const LogLine& l : LogLines()) out.push_back(l.message);
    return out;
  }

  std::string logPath_;
};

}  // namespace hltest
