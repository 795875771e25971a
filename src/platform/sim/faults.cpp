// The faults' builders and the rule by which a call meets one.
#include "platform/sim/faults.h"

#include "platform/node_header.h"

namespace sim {

// An enumerator keeps its position where a device would be: its calls are no device's.
int DeviceOfCall(const Call& call) {
  return call.kind == ObjectKind::DeviceEnum || call.kind == ObjectKind::MonikerEnum ? -1 : call.device;
}

namespace {

// Works on the header copy that KsProperty stores before the faults are asked. A buffer given with
// length 0 still counts as a LengthQuery.
RequestKind RequestKindOf(const Call& call) {
  if (platform::DecodeNodeHeader(call.header.data()).IsSet()) return RequestKind::Set;
  return call.dataNull || call.dataLength == 0 ? RequestKind::LengthQuery : RequestKind::Get;
}

// Unset criteria match anything. Selector and request narrow KsProperty calls alone, while a set
// node or value rules out every op but NodeType or ReadString.
bool Matches(const Fault& f, const Call& c) {
  if (f.op && *f.op != c.op) return false;
  if (f.device && *f.device != DeviceOfCall(c)) return false;
  if (c.op == Op::KsProperty) {
    if (f.selector && *f.selector != platform::DecodeNodeHeader(c.header.data()).id) return false;
    if (f.request != RequestKind::Any && f.request != RequestKindOf(c)) return false;
  }
  if (f.node && (c.op != Op::NodeType || *f.node != c.value)) return false;
  if (!f.value.empty() && (c.op != Op::ReadString || f.value != c.name)) return false;
  return true;
}

Fault Of(std::optional<Op> op) {
  Fault f;
  f.op = op;
  return f;
}

}  // namespace

const Fault* TurnOf(std::vector<Fault>& faults, const Call& call) {
  const Fault* applies = nullptr;
  for (Fault& f : faults) {
    if (!Matches(f, call)) continue;
    // Counted even when an earlier fault already applies: with Nth(1) and Nth(2) on the same op,
    // the first call meets one and the second call the other.
    const int seen = ++f.seen;
    // The earliest injected fault wins; a one-time fault due at the same call loses its turn.
    if (applies == nullptr && (seen == f.nth || (f.everyCall && seen > f.nth))) applies = &f;
  }
  return applies;
}

Fault Fail(Op op) { return Of(op).Answering(platform::HR_FAIL); }

Fault FailRequest(RequestKind kind) {
  Fault f = Fail(Op::KsProperty);
  f.request = kind;
  return f;
}

Fault Answer(Op op, Hresult status) {
  Fault f = Of(op).Answering(status);
  // Lets Intercepted pass the call on, so that Answered can replace a successful status
  // afterwards.
  f.acts = true;
  return f;
}

Fault ReportBytes(RequestKind kind, std::uint32_t count) {
  Fault f = Of(Op::KsProperty).Reporting(count);
  f.request = kind;
  return f;
}

Fault ReportNodes(std::uint32_t count) { return Of(Op::NumNodes).Reporting(count); }

Fault ShortReply(Op op) {
  Fault f = Of(op);
  // A KsProperty count of 0 stays 0.
  f.reply = Fault::Reply::Short;
  return f;
}

Fault LongReply(Op op) {
  Fault f = Of(op);
  // With a 36-byte buffer, KsProperty reports 37.
  f.reply = Fault::Reply::Long;
  return f;
}

Fault Unplug(std::optional<Op> op) {
  Fault f = Of(op);
  f.unplugs = true;
  return f;
}

Fault Throw(Op op) {
  Fault f = Of(op);
  f.throws = true;
  return f;
}

Fault During(Op op, void (*action)()) {
  Fault f = Of(op);
  f.meanwhile = action;
  return f;
}

}  // namespace sim
