// Decoding the call log into requests and register accesses.
#include "support/requests.h"

#include <cstdio>
#include <ostream>

#include "platform/node_header.h"

namespace hltest {
namespace {

// Turns the simulator's logged KsProperty calls into Request records, then narrows those to
// register accesses, and these to writes. Each stage calls the one before and keeps the log's
// order. The log is decoded afresh each time, so a result covers just the calls made up to then.
Set SetOf(const platform::Guid& g) {
  if (g == sim::XU_SET_PRIMARY) return Set::Primary;
  if (g == sim::XU_SET_ALTERNATE) return Set::Alternate;
  return Set::Other;
}

}  // namespace

std::vector<Request> Requests() {
  std::vector<Request> out;
  for (const sim::Call& c : sim::CallsOf(sim::Op::KsProperty)) {
    const platform::NodeHeader h = platform::DecodeNodeHeader(c.header.data());
    out.push_back({SetOf(h.set), h.id, h.flags, h.nodeId, h.reserved, c.headerLength,
                   c.dataNull && c.dataLength == 0, c.dataSent, c.dataLength, c.status});
  }
  return out;
}

std::vector<RegAccess> RegAccesses() {
  std::vector<RegAccess> out;
  for (const Request& r : Requests()) {
    // The size test also keeps the byte indexing below in range.
    if (r.selector != 4 || r.flags != 0x10000002 || r.data.size() != 4) continue;
    if (r.data[0] != 0x00 && r.data[0] != 0x20) continue;
    bool write = r.data[0] == 0x20;
    // The low address byte comes first: 20 82 B4 61 is a write of 61 to B482. A read's value
    // becomes 0, so it equals Rd(address).
    out.push_back({write, static_cast<std::uint16_t>(r.data[1] | (r.data[2] << 8)), write ? r.data[3] : std::uint8_t{0}});
  }
  return out;
}

std::vector<RegAccess> RegWrites() {
  std::vector<RegAccess> out;
  for (const RegAccess& a : RegAccesses())
    if (a.write) out.push_back(a);
  return out;
}

std::string AccessText(const RegAccess& a) {
  char text[32];
  if (a.write)
    std::snprintf(text, sizeof text, "W %04X := %02X", a.address, a.value);
  else
    std::snprintf(text, sizeof text, "R %04X", a.address);
  return text;
}

void PrintTo(const RegAccess& a, std::ostream* os) { *os << AccessText(a); }

}  // namespace hltest
