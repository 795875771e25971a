// The simulated platform table over the World: calls are logged when the world asks for it,
// faults are injected, and references and COM initialisations are counted. One lock guards the
// world: every table function and every helper below holds it for its whole run.
#include "platform/sim/sim.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
#else
#include <pthread.h>
#endif

#include "platform/life_hooks.h"
#include "platform/never_destroyed.h"
#include "platform/node_header.h"
#include "platform/process_lock.h"
#include "platform/utf8.h"

namespace sim {
namespace {

using platform::HR_FALSE;
using platform::HR_OK;

// Never destroyed, as the library's own records: a host thread may still be calling through the
// table while the process exits. EmptyWorld gives back what the world holds.
constinit platform::NeverDestroyed<World> gWorldStorage;
World& gWorld = gWorldStorage.value;
constinit platform::ProcessLock gLock;
using Hold = std::lock_guard<platform::ProcessLock>;
// The call being answered when the world keeps no log.
platform::NeverDestroyed<Call> gUnloggedStorage;  // a string of its own: not a constant initialiser
Call& gUnlogged = gUnloggedStorage.value;

Object* Of(platform::Object* o) { return reinterpret_cast<Object*>(o); }
platform::Object* Handle(Object* o) { return reinterpret_cast<platform::Object*>(o); }

platform::Object* NewObject(ObjectKind kind, int device) {
  Object* o = nullptr;
  const std::uint32_t registration =
      device >= 0 && device < static_cast<int>(gWorld.devices.size()) ? gWorld.devices[device].registration : 0;
  if (gWorld.spare.empty()) {
    o = new Object{kind, device, 1, 0, registration};
  } else {
    o = gWorld.spare.back();
    gWorld.spare.pop_back();
    *o = Object{kind, device, 1, 0, registration};
  }
  gWorld.objects.push_back(o);
  return Handle(o);
}

// Moves the objects released more than kReleasedObjectsKept releases ago to the spares, keeping
// the others in the order they were handed out.
void RecycleOldReleased() {
  auto old = [](const Object* o) {
    return o->refs <= 0 && o->releasedAs + kReleasedObjectsKept <= gWorld.releases;
  };
  std::copy_if(gWorld.objects.begin(), gWorld.objects.end(), std::back_inserter(gWorld.spare), old);
  std::erase_if(gWorld.objects, old);
}

// The record of the call being answered: a new entry of the log, or without a log the one
// scratch record, reset in place, so that an unlogged call builds and copies nothing. Its name
// and data copies are filled only for the log, its request bytes only for the log and the faults.
Call& Log(Op op, platform::Object* on) {
  Call& c = gWorld.logCalls ? gWorld.calls.emplace_back() : gUnlogged;
  if (!gWorld.logCalls) {
    c.device = -1;
    c.kind = {};
    c.value = 0;
    c.bytesReturned = 0;
    c.status = 0;
  }
  c.op = op;
  if (on != nullptr) {
    c.device = Of(on)->device;
    c.kind = Of(on)->kind;
    if (op != Op::Release && Of(on)->refs <= 0) ++gWorld.callsOnDeadObjects;
  }
  return c;
}

RequestKind RequestKindOf(const Call& c) {
  if (platform::DecodeNodeHeader(c.header.data()).IsSet()) return RequestKind::Set;
  return c.dataNull || c.dataLength == 0 ? RequestKind::LengthQuery : RequestKind::Get;
}

bool Matches(const Fault& f, const Call& c) {
  if (c.op != f.op) return false;
  if (f.op == Op::KsProperty) {
    if (f.selector && *f.selector != platform::DecodeNodeHeader(c.header.data()).id) return false;
    if (f.request != RequestKind::Any && f.request != RequestKindOf(c)) return false;
  }
  return true;
}

// Which matching call this is for the fault. With a log the fault counts the matching calls in
// it (so emptying the log starts the count again); without one, those since it was injected.
int Count(Fault& f) {
  if (!gWorld.logCalls) return ++f.seen;
  return static_cast<int>(std::count_if(gWorld.calls.begin(), gWorld.calls.end(),
                                        [&](const Call& c) { return Matches(f, c); }));
}

// The fault that applies to the call just logged, if any: the first whose turn it is. Called
// once per call, before it acts.
const Fault* FaultFor(const Call& call) {
  const Fault* applies = nullptr;
  for (Fault& f : gWorld.faults) {
    if (!Matches(f, call)) continue;
    int seen = Count(f);
    if (applies == nullptr && (seen == f.nth || (f.everyCall && seen > f.nth))) applies = &f;
  }
  return applies;
}

// Applies a status fault to a call that has not yet acted; true when it must fail.
bool Faulted(Call& call) {
  if (gWorld.faults.empty()) return false;
  const Fault* f = FaultFor(call);
  if (f == nullptr || !f->status) return false;
  call.status = *f->status;
  return true;
}

// The system's own thread number: the simulated DLL is built on the win32 thread model (no
// winpthreads, which keeps a TLS index after every unload), which has no std::this_thread.
std::uint64_t ThisThread() {
#if defined(_WIN32)
  return GetCurrentThreadId();
#else
  return static_cast<std::uint64_t>(pthread_self());
#endif
}

ThreadCom& ThisThreadsCom() {
  const std::uint64_t id = ThisThread();
  for (ThreadCom& t : gWorld.com)
    if (t.thread == id) return t;
  gWorld.com.push_back(ThreadCom{id});
  return gWorld.com.back();
}

Device* DeviceOf(platform::Object* o) {
  if (o == nullptr) return nullptr;
  int d = Of(o)->device;
  return d >= 0 && d < static_cast<int>(gWorld.devices.size()) ? &gWorld.devices[d] : nullptr;
}

Hresult Deliver(Call& call, Hresult status, ObjectKind kind, int device, platform::Object** out) {
  *out = nullptr;
  if (!Faulted(call)) {
    call.status = status;
    if (status >= 0) *out = NewObject(kind, device);
  }
  return call.status;
}

Hresult CoInitialize() {
  Hold hold(gLock);
  Call& call = Log(Op::CoInitialize, nullptr);
  ThreadCom& t = ThisThreadsCom();
  if (Faulted(call)) return call.status;
  if (t.otherApartment) return call.status = platform::HR_CHANGED_MODE;
  call.status = t.depth == 0 ? HR_OK : HR_FALSE;
  ++t.depth;
  ++t.libraryInits;
  return call.status;
}

void CoUninitialize() {
  Hold hold(gLock);
  Log(Op::CoUninitialize, nullptr);
  ThreadCom& t = ThisThreadsCom();
  ++t.uninits;
  if (t.uninits > t.libraryInits) ++t.overUninits;
  if (t.depth > 0) --t.depth;
}

Hresult CreateSystemDeviceEnum(platform::Object** devEnum) {
  Hold hold(gLock);
  Call& call = Log(Op::CreateSystemDeviceEnum, nullptr);
  return Deliver(call, gWorld.createEnumStatus, ObjectKind::DeviceEnum, -1, devEnum);
}

Hresult CreateVideoInputEnum(platform::Object* devEnum, platform::Object** monikers) {
  Hold hold(gLock);
  Call& call = Log(Op::CreateVideoInputEnum, devEnum);
  bool none = true;
  for (const Device& d : gWorld.devices) none = none && d.left;
  Hresult status = gWorld.classEnumStatus.value_or(none ? HR_FALSE : HR_OK);
  *monikers = nullptr;
  if (Faulted(call)) return call.status;
  call.status = status;
  if (status == HR_OK) *monikers = NewObject(ObjectKind::MonikerEnum, 0);  // device: the next position
  return status;
}

Hresult Reset(platform::Object* monikers) {
  Hold hold(gLock);
  Call& call = Log(Op::Reset, monikers);
  if (!Faulted(call)) {
    Of(monikers)->device = 0;
    call.status = HR_OK;
  }
  return call.status;
}

Hresult Next(platform::Object* monikers, platform::Object** moniker) {
  Hold hold(gLock);
  Call& call = Log(Op::Next, monikers);
  call.device = -1;
  *moniker = nullptr;
  if (Faulted(call)) return call.status;
  int& position = Of(monikers)->device;
  while (position < static_cast<int>(gWorld.devices.size()) && gWorld.devices[position].left) ++position;
  if (position >= static_cast<int>(gWorld.devices.size())) return call.status = HR_FALSE;
  call.device = position;
  *moniker = NewObject(ObjectKind::Moniker, position++);
  return call.status = HR_OK;
}

Hresult BindToStorage(platform::Object* moniker, platform::Object** bag) {
  Hold hold(gLock);
  Call& call = Log(Op::BindToStorage, moniker);
  return Deliver(call, DeviceOf(moniker)->bindStorageStatus, ObjectKind::PropertyBag, Of(moniker)->device, bag);
}

Hresult ReadString(platform::Object* bag, const char* name, std::u16string* value) {
  Hold hold(gLock);
  Call& call = Log(Op::ReadString, bag);
  if (gWorld.logCalls) call.name = name;
  value->clear();
  if (Faulted(call)) return call.status;
  Device* d = DeviceOf(bag);
  if (std::strcmp(name, "FriendlyName") == 0) {
    if (d->nameStatus < 0) return call.status = d->nameStatus;
    if (!d->nameIsString) return call.status = platform::HR_TYPE_MISMATCH;
    value->assign(d->friendlyName, 0, d->friendlyName.find(u'\0'));
    return call.status = HR_OK;
  }
  if (std::strcmp(name, "CLSID") == 0) {
    if (d->clsidStatus < 0) return call.status = d->clsidStatus;
    if (!d->clsidIsString) return call.status = platform::HR_TYPE_MISMATCH;
    *value = d->clsid;
    return call.status = d->clsidStatus;
  }
  if (std::strcmp(name, "DevicePath") == 0 && !d->devicePath.empty()) {
    *value = d->devicePath;
    return call.status = HR_OK;
  }
  return call.status = platform::HR_ERROR_FILE_NOT_FOUND;  // no such value
}

Hresult BindToObject(platform::Object* moniker, platform::Object** filter) {
  Hold hold(gLock);
  Call& call = Log(Op::BindToObject, moniker);
  return Deliver(call, DeviceOf(moniker)->bindStatus, ObjectKind::Filter, Of(moniker)->device, filter);
}

Hresult QueryControl(platform::Object* filter, platform::Object** control) {
  Hold hold(gLock);
  Call& call = Log(Op::QueryControl, filter);
  if (DeviceOf(filter)->oneControlObject && DeviceOf(filter)->controlStatus >= 0) {
    for (Object* o : gWorld.objects)
      if (o->kind == ObjectKind::Control && o->device == Of(filter)->device && o->refs > 0) {
        *control = nullptr;
        if (Faulted(call)) return call.status;
        ++o->refs;
        *control = Handle(o);
        return call.status = HR_OK;
      }
  }
  return Deliver(call, DeviceOf(filter)->controlStatus, ObjectKind::Control, Of(filter)->device, control);
}

Hresult QueryTopology(platform::Object* filter, platform::Object** topology) {
  Hold hold(gLock);
  Call& call = Log(Op::QueryTopology, filter);
  return Deliver(call, DeviceOf(filter)->topologyStatus, ObjectKind::Topology, Of(filter)->device, topology);
}

Hresult NumNodes(platform::Object* topology, std::uint32_t* count) {
  Hold hold(gLock);
  Call& call = Log(Op::NumNodes, topology);
  if (Faulted(call)) return call.status;
  Device* d = DeviceOf(topology);
  if (d->numNodesStatus < 0) return call.status = d->numNodesStatus;
  *count = static_cast<std::uint32_t>(d->nodes.size());
  call.value = *count;
  return call.status = HR_OK;
}

Hresult NodeType(platform::Object* topology, std::uint32_t node, platform::Guid* type) {
  Hold hold(gLock);
  Call& call = Log(Op::NodeType, topology);
  call.value = node;
  if (Faulted(call)) return call.status;
  Device* d = DeviceOf(topology);
  const auto& failing = d->failingNodeTypes;
  if (node >= d->nodes.size() || std::find(failing.begin(), failing.end(), node) != failing.end())
    return call.status = platform::HR_ERROR_NOT_FOUND;
  *type = d->nodes[node];
  return call.status = HR_OK;
}

Hresult KsProperty(platform::Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  Hold hold(gLock);
  Call& call = Log(Op::KsProperty, control);
  auto* bytes = static_cast<std::uint8_t*>(data);
  // The request as it went out serves the log and the faults to match; without them the
  // record stays bare.
  if (gWorld.logCalls || !gWorld.faults.empty()) {
    call.header = {};
    std::memcpy(call.header.data(), header, std::min<std::uint32_t>(headerLength, 32));
    call.headerLength = headerLength;
    call.dataNull = data == nullptr;
    call.dataLength = dataLength;
    if (bytes != nullptr && gWorld.logCalls) call.dataSent.assign(bytes, bytes + dataLength);
  }

  const Fault* fault = gWorld.faults.empty() ? nullptr : FaultFor(call);
  Device* d = DeviceOf(control);
  if (fault != nullptr && fault->status) {
    call.status = *fault->status;
  } else if (Of(control)->refs <= 0 || d == nullptr) {
    call.status = platform::HR_POINTER;
  } else if (d->gone || d->left || Of(control)->registration != d->registration) {
    call.status = platform::HR_ERROR_DEVICE_NOT_CONNECTED;
  } else if (d->stalledStatus < 0) {
    call.status = d->stalledStatus;
  } else {
    // A short header is refused by the bridge before the node counts.
    const bool whole = header != nullptr && headerLength >= platform::KSP_NODE_SIZE;
    const std::uint32_t node = whole ? platform::DecodeNodeHeader(header).nodeId : 0;
    const NodeKind kind = node >= d->nodes.size()                             ? NodeKind::Missing
                          : d->nodes[node] == platform::KSNODETYPE_DEV_SPECIFIC ? NodeKind::Unit
                                                                            : NodeKind::Other;
    std::uint32_t returned = 0;
    // The bridge's record of sensor transfers is part of the log.
    d->bridge.recordSensorTransfers = gWorld.logCalls;
    call.status = BridgeProperty(d->bridge, d->answers, kind, header, headerLength, data, dataLength, &returned);
    call.bytesReturned = returned;
  }
  if (fault != nullptr && fault->bytesReturned) call.bytesReturned = *fault->bytesReturned;
  if (bytesReturned != nullptr) *bytesReturned = call.bytesReturned;
  if (bytes != nullptr && gWorld.logCalls) call.dataReturned.assign(bytes, bytes + dataLength);
  return call.status;
}

void Release(platform::Object* object) {
  if (object == nullptr) return;
  Hold hold(gLock);
  Log(Op::Release, object);
  Object* o = Of(object);
  if (o->refs <= 0) {
    ++gWorld.releasesOfDeadObjects;
    return;
  }
  if (--o->refs > 0) return;
  o->releasedAs = ++gWorld.releases;
  if (gWorld.releases % kReleasedObjectsKept == 0) RecycleOldReleased();
}

int WideToAnsi(const char16_t* text, char* out, int outSize) {
  Hold hold(gLock);
  Call& call = Log(Op::WideToAnsi, nullptr);
  int n = platform::Utf16ToUtf8(text, out, outSize);
  call.value = static_cast<std::uint32_t>(n);
  if (n > 0 && gWorld.logCalls) call.name.assign(out, static_cast<std::size_t>(n - 1));
  return n;
}

void Sleep(std::uint32_t milliseconds) {
  Hold hold(gLock);
  Log(Op::Sleep, nullptr).value = milliseconds;
}

// The simulated cameras exist in this process alone, so their lock only keeps count: held at
// once (or as a fault answers), given back by the unlock.
Hresult LockCamera(platform::Object* control, const char16_t* devicePath, std::uint32_t milliseconds) {
  Hold hold(gLock);
  Call& call = Log(Op::LockCamera, control);
  call.value = milliseconds;
  if (gWorld.logCalls && devicePath != nullptr) {
    char text[512];
    if (platform::Utf16ToUtf8(devicePath, text, sizeof text) > 0) call.name = text;
  }
  if (!Faulted(call)) call.status = HR_OK;
  Device* d = DeviceOf(control);
  if (d != nullptr && !platform::Failed(call.status)) ++d->locked;
  return call.status;
}

void UnlockCamera(platform::Object* control) {
  Hold hold(gLock);
  Log(Op::UnlockCamera, control);
  Device* d = DeviceOf(control);
  if (d == nullptr || d->locked <= 0)
    ++gWorld.unlocksNotHeld;
  else
    --d->locked;
}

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

World& TheWorld() { return gWorld; }

void EmptyWorld() {
  Hold hold(gLock);
  for (Object* o : gWorld.objects) delete o;
  for (Object* o : gWorld.spare) delete o;
  gWorld = World{};
}

namespace {
// Tests and the tool call the world outside the library lock: a fork must not leave its lock
// held in the child.
void LockWorldForFork() { gLock.lock(); }
void UnlockWorldAfterFork() { gLock.unlock(); }
}  // namespace

void Install(CallLog log) {
  EmptyWorld();
  gWorld.logCalls = log == CallLog::On;
  platform::gLifeHooks.beforeFork = LockWorldForFork;
  platform::gLifeHooks.afterFork = UnlockWorldAfterFork;
  platform::SetActive(&kTable);
}

void Uninstall() {
  platform::SetActive(nullptr);
  EmptyWorld();
}

const platform::Table& SimTable() { return kTable; }

Device& AddDevice(Device device) {
  Hold hold(gLock);
  return gWorld.devices.push_back(std::move(device));
}

namespace {

// The first device of that name whose left flag is as given.
Device* Named(const std::string& name, bool left) {
  const std::u16string wanted = platform::Utf8ToUtf16(name);
  for (Device& d : gWorld.devices)
    if (d.left == left && d.friendlyName == wanted) return &d;
  return nullptr;
}

}  // namespace

bool Leave(const std::string& name) {
  Hold hold(gLock);
  Device* d = Named(name, false);
  if (d == nullptr) return false;
  d->left = true;
  ++gWorld.deviceChanges;
  return true;
}

bool Return(const std::string& name) {
  Hold hold(gLock);
  Device* d = Named(name, true);
  if (d == nullptr) return false;
  d->left = false;
  ++d->registration;
  PowerUp(d->bridge);  // a press while it was away never reached it
  ++gWorld.deviceChanges;
  return true;
}

unsigned DeviceChanges() {
  Hold hold(gLock);
  return gWorld.deviceChanges;
}

bool Press(const std::string& name, std::uint8_t latches) {
  Hold hold(gLock);
  Device* d = Named(name, false);
  if (d == nullptr) return false;
  d->bridge.regs[0x8107] |= latches;
  return true;
}

void Press(std::size_t device, std::uint8_t latches) {
  Hold hold(gLock);
  gWorld.devices.at(device).bridge.regs[0x8107] |= latches;
}

platform::Object* HeldFilter(int device) {
  Hold hold(gLock);
  return NewObject(ObjectKind::Filter, device);
}

Device BridgeCamera(std::u16string name, Answers answers, std::uint32_t unitNode, std::uint32_t nodeCount) {
  Device d;
  d.friendlyName = std::move(name);
  d.answers = answers;
  // Other node types of a camera's topology; only the unit's type matters here.
  const platform::Guid other = {0xDFF229E1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
  d.nodes.assign(std::max(nodeCount, unitNode + 1), other);
  d.nodes[unitNode] = platform::KSNODETYPE_DEV_SPECIFIC;
  return d;
}

Device PlainWebcam(std::u16string name) {
  Device d;
  d.friendlyName = std::move(name);
  d.clsid = u"{860BB310-5D01-11D0-BD3B-00A0C911CE86}";
  d.controlStatus = platform::HR_NOINTERFACE;
  d.topologyStatus = platform::HR_NOINTERFACE;
  return d;
}

void AddDefaultCameras() {
  AddDevice(PlainWebcam(u"Plain USB Webcam"));
  Device& first = AddDevice(BridgeCamera(u"Bridge Camera A", Answers::Primary, 2, 4));
  first.bridge.regs[0x8107] = 0x01;  // the snapshot button was pressed
  first.bridge.controlLength[24] = 36;
  Device& second = AddDevice(BridgeCamera(u"Bridge Camera B", Answers::Alternate, 5, 7));
  second.bridge.regs[0x8107] = 0x04;  // a GPIO input changed
}

Fault Fail(Op op) {
  Fault f;
  f.op = op;
  return f.Answering(platform::HR_FAIL);
}

Fault FailRequest(RequestKind kind) {
  Fault f = Fail(Op::KsProperty);
  f.request = kind;
  return f;
}

Fault ReportBytes(RequestKind kind, std::uint32_t count) {
  Fault f;
  f.request = kind;
  return f.Reporting(count);
}

void Inject(const Fault& fault) {
  Hold hold(gLock);
  gWorld.faults.push_back(fault);
  gWorld.faults.back().seen = 0;
}

const char* OpName(Op op) {
  static const char* const kNames[] = {"CoInitialize",  "CoUninitialize", "CreateSystemDeviceEnum",
                                       "CreateVideoInputEnum", "Reset", "Next", "BindToStorage",
                                       "ReadString",    "BindToObject",   "QueryControl",
                                       "QueryTopology", "NumNodes",       "NodeType",
                                       "KsProperty",    "Release",        "WideToAnsi",
                                       "Sleep",         "LockCamera",     "UnlockCamera"};
  return kNames[static_cast<int>(op)];
}

std::vector<Call> CallsOf(Op op) {
  Hold hold(gLock);
  std::vector<Call> out;
  std::copy_if(gWorld.calls.begin(), gWorld.calls.end(), std::back_inserter(out),
               [op](const Call& c) { return c.op == op; });
  return out;
}

int LiveReferences(ObjectKind kind, int device) {
  Hold hold(gLock);
  int n = 0;
  for (const Object* o : gWorld.objects)
    if (o->kind == kind && (device < 0 || o->device == device)) n += o->refs;
  return n;
}

int LocksHeld() {
  Hold hold(gLock);
  int n = 0;
  for (Device& d : gWorld.devices) n += d.locked;
  return n;
}

ThreadCom& ComOfThisThread() {
  Hold hold(gLock);
  return ThisThreadsCom();
}

void HostCoInitialize() {
  Hold hold(gLock);
  ++ThisThreadsCom().depth;
}

}  // namespace sim
