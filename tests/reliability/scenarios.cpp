// The swept scenarios, one per export plus one sequence over every camera of the world.
#include "reliability/scenarios.h"

#include <cstring>
#include <initializer_list>

#include "harrowlensio.h"
#include "platform/sim/sim.h"
#include "support/alloc_fault.h"

namespace rel {
namespace {

// Calls the library's exports against a simulated world of three devices and notes results outside
// the set accepted for each export. A scenario's before step sets the starting state; its run step
// makes the calls and hands their results to Expect, which adds a finding and goes on, so one run
// can report several. The accepted sets have to hold under injected faults too, so some are wider
// than a run without faults needs, such as a camera count of 0 where two are listed.
constexpr int kListable = 2;  // bridge cameras in the world

// Findings are noted with allocation faults paused: the sweep's own bookkeeping never fails.
void Note(std::vector<std::string>& findings, const std::string& what) {
  hltest::PauseAllocationFaults(true);
  findings.push_back(what);
  hltest::PauseAllocationFaults(false);
}

void Expect(std::vector<std::string>& findings, bool documented, const char* what, int result) {
  if (!documented) Note(findings, std::string(what) + " returned " + std::to_string(result));
}

bool OneOf(int value, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (value == a) return true;
  return false;
}

// A host buffer with guard bytes behind the length the host passes.
struct GuardedBuffer {
  static constexpr unsigned kGuard = 16;
  // Kept as a char so that comparing it with bytes[i] holds whether char is signed or not.
  static constexpr char kGuardByte = static_cast<char>(0xA5);
  unsigned length;
  char bytes[300 + kGuard];
  GuardedBuffer(unsigned n, const char* text = "") : length(n) {
    // The fill covers the usable part too, so a name copied over the start without its terminator
    // has no zero behind it and fails Terminated. The array holds 300 bytes plus the guards, so n
    // must not exceed 300.
    std::memset(bytes, kGuardByte, sizeof bytes);
    // The text goes in only if its terminator fits as well: "PortID" takes 7 bytes and fits in 8.
    // With n of 0 even the empty text is left out, since its single zero would overwrite a guard
    // byte.
    std::memcpy(bytes, text, std::strlen(text) + 1 <= n ? std::strlen(text) + 1 : 0);
  }
  bool GuardsWhole() const {
    for (unsigned i = length; i < length + kGuard; ++i)
      if (bytes[i] != kGuardByte) return false;
    return true;
  }
  bool Terminated() const { return std::memchr(bytes, 0, length) != nullptr; }
};

// One name call into a buffer of n bytes holding text; checks the result and the guards.
void Name(std::vector<std::string>& findings, unsigned index, unsigned n, const char* text = "") {
  GuardedBuffer buf(n, text);
  int r = GetDevFriendlyNameByIndex(index, buf.bytes, buf.length);
  if (!buf.GuardsWhole()) Note(findings, "GetDevFriendlyNameByIndex wrote past a buffer of " + std::to_string(n));
  // Copied: the length minus one, terminated inside the buffer. Not copied: 0 (not listed)
  // or a size larger than the buffer.
  bool copied = r >= -1 && static_cast<unsigned>(r + 1) < n && buf.Terminated() &&
                static_cast<int>(std::strlen(buf.bytes)) - 1 == r;
  // A result equal to n fits neither case: with n of 8, a result of 8 fails 9 < 8 above and 8 > 8
  // here, and is noted. With n of 64, "Bridge Camera One" has 17 characters and passes as copied
  // with 16. With n of 0 only this case can hold.
  bool sized = r == 0 || (r > 0 && static_cast<unsigned>(r) > n);
  Expect(findings, copied || sized, "GetDevFriendlyNameByIndex", r);
}

void Enumerated() { (void)GetQRXUVCDevCount(); }
void Nothing() {}

void Count(std::vector<std::string>& f) {
  int r = GetQRXUVCDevCount();
  Expect(f, r >= 0 && r <= kListable, "GetQRXUVCDevCount", r);
}

void Latches(std::vector<std::string>& f) {
  int snap = GetSnapLevel();
  Expect(f, OneOf(snap, {0, 1}), "GetSnapLevel", snap);
  int gpio = SetGPIO9Level(1);
  Expect(f, OneOf(gpio, {0, 1}), "SetGPIO9Level", gpio);
  int status = GetGPIOStatus();
  Expect(f, OneOf(status, {0, 1, 4, 5}), "GetGPIOStatus", status);
}

void EveryCamera(std::vector<std::string>& f) {
  Count(f);
  // Runs one index past the bridge cameras, so 0 and 1 name listed ones and 2 tests an index out
  // of the list. The latches are read after a failed attach as well.
  for (unsigned i = 0; i <= kListable; ++i) {
    Name(f, i, 64);
    Name(f, i, 8, "PortID");
    Name(f, i, 300);
    int a = AttachUVCDeviceByIndex(i);
    Expect(f, OneOf(a, {0, 1}), "AttachUVCDeviceByIndex", a);
    Latches(f);
  }
  DetachUVCDeviceALL();
  Count(f);
}

const std::vector<Scenario> kScenarios = {
    {"GetQRXUVCDevCount", Nothing, Count},
    {"GetQRXUVCDevCount again", Enumerated, Count},
    {"GetDevFriendlyNameByIndex", Enumerated, [](std::vector<std::string>& f) {
       Name(f, 1, 0);
       Name(f, 1, 8);
       Name(f, 1, 64);
     }},
    {"GetDevFriendlyNameByIndex PortID", Enumerated, [](std::vector<std::string>& f) {
       Name(f, 1, 8, "portid");
       Name(f, 0, 300);
     }},
    {"AttachUVCDeviceByIndex", Enumerated, [](std::vector<std::string>& f) {
       int r = AttachUVCDeviceByIndex(1);
       Expect(f, OneOf(r, {0, 1}), "AttachUVCDeviceByIndex", r);
     }},
    {"DetachUVCDeviceALL", Enumerated, [](std::vector<std::string>&) { DetachUVCDeviceALL(); }},
    {"LOG_Init LOG_UNInit", Nothing, [](std::vector<std::string>&) {
       LOG_UNInit();
       LOG_Init(nullptr);
     }},
    {"GetSnapLevel", Enumerated, [](std::vector<std::string>& f) {
       int r = GetSnapLevel();
       Expect(f, OneOf(r, {0, 1}), "GetSnapLevel", r);
     }},
    {"SetGPIO9Level", Enumerated, [](std::vector<std::string>& f) {
       int r = SetGPIO9Level(1);
       Expect(f, OneOf(r, {0, 1}), "SetGPIO9Level", r);
       r = SetGPIO9Level(0);
       Expect(f, OneOf(r, {0, 1}), "SetGPIO9Level", r);
     }},
    {"SetOV5640AFMode", Enumerated, [](std::vector<std::string>& f) {
       int r = SetOV5640AFMode(1);
       Expect(f, r == 1, "SetOV5640AFMode", r);
       r = SetOV5640AFMode(2);
       Expect(f, r == 1, "SetOV5640AFMode", r);
     }},
    {"SetOV5640AFTrg", Enumerated, [](std::vector<std::string>& f) {
       int r = SetOV5640AFTrg();
       Expect(f, r == 1, "SetOV5640AFTrg", r);
     }},
    {"GetGPIOStatus", Enumerated, [](std::vector<std::string>& f) {
       int r = GetGPIOStatus();
       Expect(f, OneOf(r, {0, 1, 4, 5}), "GetGPIOStatus", r);
     }},
    {"every camera in turn", Nothing, EveryCamera},
};

}  // namespace

// Needs the simulated platform installed first. The number of bridge cameras has to match
// kListable, and other tests rely on the names: the soak expects a result of 16 for a 17-character
// name, and the thread mix compares both names in full.
void BuildWorld() {
  sim::AddDevice(sim::PlainWebcam());
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera Two", sim::Answers::Alternate));
}

const std::vector<Scenario>& Scenarios() { return kScenarios; }

// Only spaces are replaced, so "GetQRXUVCDevCount again" becomes "GetQRXUVCDevCount_again".
// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each one
// unique, so scenario names must stay so after the replacement.
std::string Identifier(const Scenario& scenario) {
  std::string name = scenario.name;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

}  // namespace rel
