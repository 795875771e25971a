// The sweeps' forwarding table: count, pick the armed call, give it its fault.
#include "reliability/faulty_platform.h"

#include "support/alloc_fault.h"

namespace rel {
namespace {

using platform::Hresult;
using platform::Object;
using sim::Op;

// Stands between the library and the simulated platform as a table of forwarding functions, each
// of which pauses allocation faults, has Count number the call and choose its fault, then forwards
// to the simulation or answers in its place. Arm resets the shared counters and names the call to
// hit, so it must come before the calls to be counted. A counting run with Arm(0, None) fills the
// record, KindsFor turns a recorded call into the faults that suit it, and a run armed with that
// call's position then meets the fault. Release, sleep, unlock and uninitialise are counted but
// forwarded whatever Count answers.
constexpr std::uint32_t kHugeLength = 0xFFFFFFFFu;
constexpr std::uint32_t kHugeNodeCount = 0x10000u;  // large, yet a walk over it ends
constexpr std::size_t kLongString = 100000;

const platform::Table& Sim() { return sim::SimTable(); }

// Long runs (the thread mix, the soak) keep the record from growing without end.
constexpr std::size_t kRecordedCallsMax = 100000;

// Recording stops at kRecordedCallsMax while gCount goes on, so a call past the cap can still be
// the armed one though it has no entry here.
std::vector<CountedCall> gCalls;
int gCount = 0;
int gNth = 0;
FaultKind gKind = FaultKind::None;
bool gGiven = false;
// Device index that Gone has unplugged, or -1 while none is; it lasts until the next Arm.
int gGoneDevice = -1;

// The device a call acts on; an enumerator belongs to none (the simulated moniker enumerator
// keeps its position where a device would be).
int DeviceOf(Object* o) {
  // Calls that act on no object, such as Sleep, pass null and so belong to no device.
  if (o == nullptr) return -1;
  // The cast holds because the objects passed in were handed out by the simulated table.
  const auto* s = reinterpret_cast<sim::Object*>(o);
  return s->kind == sim::ObjectKind::DeviceEnum || s->kind == sim::ObjectKind::MonikerEnum ? -1 : s->device;
}

// Counts one call and says which fault it gets.
FaultKind Count(Op op, Object* on, bool lengthQuery = false) {
  if (gCalls.size() < kRecordedCallsMax) gCalls.push_back({op, lengthQuery});
  ++gCount;
  int device = DeviceOf(on);
  // Tested before the position, so each later call on the unplugged device fails too, not just the
  // nth. The >= 0 guard keeps calls without a device (-1) from matching while nothing is
  // unplugged.
  if (gGoneDevice >= 0 && device == gGoneDevice) return FaultKind::Gone;
  if (gCount != gNth) return FaultKind::None;
  gGiven = true;
  // For a call without a device this stores -1, so the fault meets that call alone and nothing
  // stays unplugged.
  if (gKind == FaultKind::Gone) gGoneDevice = device;
  return gKind;
}

// Every entry runs with allocation faults paused: the platform's own allocations are not the
// library's.
struct Paused {
  // Declared first in each entry, so that growing gCalls inside Count is covered as well as the
  // forwarded call.
  Paused() { hltest::PauseAllocationFaults(true); }
  ~Paused() { hltest::PauseAllocationFaults(false); }
};

// A call that hands out a reference: forwarded unless it fails; S_FALSE keeps the reference
// except where the seam says S_FALSE hands out none.
template <typename Forward>
Hresult HandOut(FaultKind kind, Object** out, bool sFalseHandsNone, Forward forward) {
  *out = nullptr;
  // Both failures return before forwarding, so the simulation creates no reference that nobody
  // would give back.
  if (kind == FaultKind::Status) return platform::HR_FAIL;
  if (kind == FaultKind::Gone) return platform::HR_ERROR_DEVICE_NOT_CONNECTED;
  Hresult status = forward();
  // A real failure outranks S_FALSE, and kinds that mean nothing for a handed-out object pass
  // through unchanged.
  if (kind != FaultKind::SFalse || platform::Failed(status)) return status;
  if (sFalseHandsNone) {
    // Goes straight to the simulation rather than through Release below, so the extra release is
    // not counted and later positions do not shift.
    Sim().release(*out);
    *out = nullptr;
  }
  return platform::HR_FALSE;
}

// Lays the fault over a status: failures replace it, S_FALSE replaces only a success, and the
// remaining kinds leave it alone. Callers that skip forwarding pass HR_OK merely as a placeholder.
Hresult Plain(FaultKind kind, Hresult status) {
  if (kind == FaultKind::Status) return platform::HR_FAIL;
  if (kind == FaultKind::Gone) return platform::HR_ERROR_DEVICE_NOT_CONNECTED;
  if (kind == FaultKind::SFalse && !platform::Failed(status)) return platform::HR_FALSE;
  return status;
}

Hresult CoInitialize() {
  Paused p;
  FaultKind kind = Count(Op::CoInitialize, nullptr);
  // Returned without forwarding, so the simulation records no initialisation for this call.
  if (kind == FaultKind::Status) return platform::HR_CHANGED_MODE;  // balanced by nobody
  return Sim().coInitialize();
}

void CoUninitialize() {
  Paused p;
  Count(Op::CoUninitialize, nullptr);
  Sim().coUninitialize();
}

Hresult CreateSystemDeviceEnum(Object** devEnum) {
  Paused p;
  FaultKind kind = Count(Op::CreateSystemDeviceEnum, nullptr);
  return HandOut(kind, devEnum, false, [&] { return Sim().createSystemDeviceEnum(devEnum); });
}

Hresult CreateVideoInputEnum(Object* devEnum, Object** monikers) {
  Paused p;
  FaultKind kind = Count(Op::CreateVideoInputEnum, devEnum);
  return HandOut(kind, monikers, true, [&] { return Sim().createVideoInputEnum(devEnum, monikers); });
}

Hresult Reset(Object* monikers) {
  Paused p;
  FaultKind kind = Count(Op::Reset, monikers);
  if (kind == FaultKind::Status) return platform::HR_FAIL;
  return Plain(kind, Sim().reset(monikers));
}

Hresult Next(Object* monikers, Object** moniker) {
  Paused p;
  FaultKind kind = Count(Op::Next, monikers);
  return HandOut(kind, moniker, true, [&] { return Sim().next(monikers, moniker); });
}

Hresult BindToStorage(Object* moniker, Object** bag) {
  Paused p;
  FaultKind kind = Count(Op::BindToStorage, moniker);
  return HandOut(kind, bag, false, [&] { return Sim().bindToStorage(moniker, bag); });
}

Hresult ReadString(Object* bag, const char* name, std::u16string* value) {
  Paused p;
  FaultKind kind = Count(Op::ReadString, bag);
  value->clear();
  // Failing before the forward leaves the caller an empty string, cleared on the line above.
  if (kind == FaultKind::Status || kind == FaultKind::Gone) return Plain(kind, platform::HR_OK);
  Hresult status = Sim().readString(bag, name, value);
  if (platform::Failed(status)) return status;
  // Short drops the whole string; Long keeps the real text and adds kLongString characters, so a
  // 10-character name comes back with 100,010.
  if (kind == FaultKind::Short) value->clear();
  if (kind == FaultKind::Long) value->append(kLongString, u'W');
  return Plain(kind, status);
}

Hresult BindToObject(Object* moniker, Object** filter) {
  Paused p;
  FaultKind kind = Count(Op::BindToObject, moniker);
  return HandOut(kind, filter, false, [&] { return Sim().bindToObject(moniker, filter); });
}

Hresult QueryControl(Object* filter, Object** control) {
  Paused p;
  FaultKind kind = Count(Op::QueryControl, filter);
  return HandOut(kind, control, false, [&] { return Sim().queryControl(filter, control); });
}

Hresult QueryTopology(Object* filter, Object** topology) {
  Paused p;
  FaultKind kind = Count(Op::QueryTopology, filter);
  return HandOut(kind, topology, false, [&] { return Sim().queryTopology(filter, topology); });
}

Hresult NumNodes(Object* topology, std::uint32_t* count) {
  Paused p;
  FaultKind kind = Count(Op::NumNodes, topology);
  if (kind == FaultKind::Status || kind == FaultKind::Gone) return Plain(kind, platform::HR_OK);
  Hresult status = Sim().numNodes(topology, count);
  if (platform::Failed(status)) return status;
  // Only the reported count changes; the simulated topology keeps its real nodes, so a walk over
  // the false count asks for nodes that do not exist.
  if (kind == FaultKind::LengthZero) *count = 0;
  if (kind == FaultKind::LengthHuge) *count = kHugeNodeCount;
  return Plain(kind, status);
}

Hresult NodeType(Object* topology, std::uint32_t node, platform::Guid* type) {
  Paused p;
  FaultKind kind = Count(Op::NodeType, topology);
  if (kind == FaultKind::Status || kind == FaultKind::Gone) return Plain(kind, platform::HR_OK);
  return Plain(kind, Sim().nodeType(topology, node, type));
}

Hresult KsProperty(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  Paused p;
  // A call with no buffer or a zero length is recorded as a length query, which decides the faults
  // KindsFor offers for it.
  FaultKind kind = Count(Op::KsProperty, control, data == nullptr || dataLength == 0);
  if (kind == FaultKind::Status || kind == FaultKind::Gone) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    return Plain(kind, platform::HR_OK);
  }
  Hresult status = Sim().ksProperty(control, header, headerLength, data, dataLength, bytesReturned);
  // The simulation has already filled the buffer, and only the reported count is altered. With
  // dataLength 4 and 4 bytes returned, Short reports 3 and Long reports 5; a count of 0 stays 0
  // under Short instead of wrapping.
  if (bytesReturned != nullptr) {
    std::uint32_t& n = *bytesReturned;
    if (kind == FaultKind::Short) n = n > 0 ? n - 1 : 0;
    if (kind == FaultKind::Long) n = dataLength + 1;
    if (kind == FaultKind::LengthZero) n = 0;
    if (kind == FaultKind::LengthHuge) n = kHugeLength;
  }
  return kind == FaultKind::SFalse ? Plain(kind, status) : status;
}

void Release(Object* object) {
  Paused p;
  // Counted before forwarding because Count reads the object's kind and device, which the release
  // may end. A gone device still has its references released.
  Count(Op::Release, object);
  Sim().release(object);
}

int WideToAnsi(const char16_t* text, char* out, int outSize) {
  Paused p;
  FaultKind kind = Count(Op::WideToAnsi, nullptr);
  int n = Sim().wideToAnsi(text, out, outSize);
  return kind == FaultKind::Status ? 0 : n;  // a failure after a partial write
}

void Sleep(std::uint32_t milliseconds) {
  Paused p;
  Count(Op::Sleep, nullptr);
  Sim().sleep(milliseconds);
}

// Refused as another program that kept the camera, held as taken over, or had not at all.
Hresult LockCamera(Object* control, const char16_t* devicePath, std::uint32_t milliseconds) {
  Paused p;
  FaultKind kind = Count(Op::LockCamera, control);
  // Handled here because Plain has no case for Timeout and would pass the simulation's status
  // through.
  if (kind == FaultKind::Timeout) return platform::HR_ERROR_SEM_TIMEOUT;
  if (kind == FaultKind::Status || kind == FaultKind::Gone) return Plain(kind, platform::HR_OK);
  // Under S_FALSE the simulated lock has really been asked for, unlike the failures above, which
  // never reach it.
  return Plain(kind, Sim().lockCamera(control, devicePath, milliseconds));
}

void UnlockCamera(Object* control) {
  Paused p;
  Count(Op::UnlockCamera, control);
  Sim().unlockCamera(control);
}

// Static storage keeps the address given to SetActive valid for the whole run.
const platform::Table kTable = {
    .coInitialize = CoInitialize,
    .coUninitialize = CoUninitialize,
    .createSystemDeviceEnum = CreateSystemDeviceEnum,
    .createVideoInputEnum = CreateVideoInputEnum,
    .reset = Reset,
    .next = Next,
    .bindToStorage = BindToStorage,
    .readString = ReadString,
    .bindToObject = BindToObject,
    .queryControl = QueryControl,
    .queryTopology = QueryTopology,
    .numNodes = NumNodes,
    .nodeType = NodeType,
    .ksProperty = KsProperty,
    .release = Release,
    .wideToAnsi = WideToAnsi,
    .sleep = Sleep,
    .lockCamera = LockCamera,
    .unlockCamera = UnlockCamera,
};

}  // namespace

// Indexed by the enumerator's value, so the names must keep FaultKind's order and a new kind needs
// its name at the same position.
const char* FaultName(FaultKind kind) {
  static const char* const kNames[] = {"none", "failure", "S_FALSE", "short reply", "long reply",
                                       "length 0", "huge length", "device gone", "held elsewhere"};
  return kNames[static_cast<int>(kind)];
}

// Position 0 never matches, since Count increments before it compares; calls are therefore only
// counted until Arm is called again.
void InstallFaultyPlatform() {
  Arm(0, FaultKind::None);
  platform::SetActive(&kTable);
}

// Starts a new run: the next platform call is number 1, and a device unplugged earlier is back.
void Arm(int nth, FaultKind kind) {
  Paused p;
  gCalls.clear();
  gCount = 0;
  gNth = nth;
  gKind = kind;
  gGiven = false;
  gGoneDevice = -1;
}

// Refers to the live record, which further platform calls extend and Arm empties, so copy it
// before arming the next run.
const std::vector<CountedCall>& CountedCalls() { return gCalls; }

bool FaultGiven() { return gGiven; }

// Lists only faults that make sense for the operation. The enumeration calls have no Gone because
// DeviceOf gives them no device to unplug.
std::vector<FaultKind> KindsFor(const CountedCall& call) {
  using K = FaultKind;
  switch (call.op) {
    case Op::CoInitialize:
    case Op::CreateSystemDeviceEnum:
    case Op::CreateVideoInputEnum:
    case Op::Reset:
    case Op::Next:
      return {K::Status, K::SFalse};
    case Op::BindToStorage:
    case Op::BindToObject:
    case Op::QueryControl:
    case Op::QueryTopology:
    case Op::NodeType:
      return {K::Status, K::SFalse, K::Gone};
    case Op::ReadString:
      return {K::Status, K::SFalse, K::Short, K::Long, K::Gone};
    case Op::NumNodes:
      return {K::Status, K::SFalse, K::LengthZero, K::LengthHuge, K::Gone};
    case Op::KsProperty:
      // Without a buffer the reply is just a length, so it is faked as 0 or huge; with one, the
      // reply is made a byte short or longer than the buffer.
      if (call.lengthQuery) return {K::Status, K::SFalse, K::LengthZero, K::LengthHuge, K::Gone};
      return {K::Status, K::SFalse, K::Short, K::Long, K::Gone};
    case Op::WideToAnsi:
      return {K::Status};
    case Op::LockCamera:
      return {K::Status, K::SFalse, K::Timeout, K::Gone};
    default:
      return {};  // release, uninitialise, sleep and unlock cannot fail
  }
}

}  // namespace rel
