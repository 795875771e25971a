// The simulated platform table over the World: calls are logged when the world asks for it,
// faults are met (faults.cpp), and references and COM initialisations are counted. One lock
// guards the world: every table function and every helper below holds it for its whole run.
#include "platform/sim/sim.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
#else
#include <pthread.h>
#endif

#include "platform/life_hooks.h"
#include "platform/never_destroyed.h"
#include "platform/node_header.h"
#include "platform/process_lock.h"
#include "platform/sim/faults.h"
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

// The system's own thread number: the simulated DLL is built on the win32 thread model (no
// winpthreads, which keeps a TLS index after every unload), which has no std::this_thread.
std::uintptr_t ThisThread() {
#if defined(_WIN32)
  return GetCurrentThreadId();
#else
  return static_cast<std::uintptr_t>(pthread_self());
#endif
}

// The thread inside the world, for InsideWorld; 0 for none.
constinit std::atomic<std::uintptr_t> gInside{0};
struct Hold {
  explicit Hold(platform::ProcessLock& lock) : lock_(lock) {
    lock_.lock();
    gInside.store(ThisThread(), std::memory_order_relaxed);
  }
  ~Hold() {
    gInside.store(0, std::memory_order_relaxed);
    lock_.unlock();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  platform::ProcessLock& lock_;
};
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

bool Unplugged(int device) {
  return device >= 0 && std::find(gWorld.unplugged.begin(), gWorld.unplugged.end(), device) != gWorld.unplugged.end();
}

// Meets the faults before the call acts: true when it must answer call.status without acting,
// as a call on an unplugged device or one whose fault answers for it. fault is then the fault
// whose turn it is (for the answer after acting), or null.
bool Intercepted(Call& call, const Fault*& fault) {
  fault = nullptr;
  const int device = DeviceOfCall(call);
  if (Unplugged(device)) {
    call.status = platform::HR_ERROR_DEVICE_NOT_CONNECTED;
    return true;
  }
  if (gWorld.faults.empty()) return false;
  fault = TurnOf(gWorld.faults, call);
  if (fault == nullptr) return false;
  if (fault->meanwhile != nullptr) fault->meanwhile();
  if (fault->throws) throw std::bad_alloc();
  if (fault->unplugs) {
    if (device >= 0) gWorld.unplugged.push_back(device);
    call.status = platform::HR_ERROR_DEVICE_NOT_CONNECTED;
    return true;
  }
  if (fault->status && !fault->acts) {
    call.status = *fault->status;
    return true;
  }
  return false;
}

// The answer of a call that acted: a fault that acts first turns a success into its status.
Hresult Answered(Call& call, const Fault* fault) {
  if (fault != nullptr && fault->acts && fault->status && !platform::Failed(call.status)) call.status = *fault->status;
  return call.status;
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

// A call that hands out a reference: the model answers status.
Hresult Deliver(Call& call, Hresult status, ObjectKind kind, int device, platform::Object** out) {
  *out = nullptr;
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  call.status = status;
  if (status >= 0) *out = NewObject(kind, device);
  return Answered(call, fault);
}

Hresult CoInitialize() {
  Hold hold(gLock);
  Call& call = Log(Op::CoInitialize, nullptr);
  ThreadCom& t = ThisThreadsCom();
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  call.status = t.depth == 0 ? HR_OK : HR_FALSE;
  ++t.depth;
  ++t.libraryInits;
  return Answered(call, fault);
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
  return Deliver(call, HR_OK, ObjectKind::DeviceEnum, -1, devEnum);
}

Hresult CreateVideoInputEnum(platform::Object* devEnum, platform::Object** monikers) {
  Hold hold(gLock);
  Call& call = Log(Op::CreateVideoInputEnum, devEnum);
  *monikers = nullptr;
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  bool none = true;
  for (const Device& d : gWorld.devices) none = none && d.left;
  call.status = none ? HR_FALSE : HR_OK;
  // S_FALSE hands out no enumerator, also when a fault answers it.
  if (Answered(call, fault) == HR_OK) *monikers = NewObject(ObjectKind::MonikerEnum, 0);  // device: the next position
  return call.status;
}

Hresult Reset(platform::Object* monikers) {
  Hold hold(gLock);
  Call& call = Log(Op::Reset, monikers);
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  Of(monikers)->device = 0;
  call.status = HR_OK;
  return Answered(call, fault);
}

Hresult Next(platform::Object* monikers, platform::Object** moniker) {
  Hold hold(gLock);
  Call& call = Log(Op::Next, monikers);
  call.device = -1;
  *moniker = nullptr;
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  int& position = Of(monikers)->device;
  while (position < static_cast<int>(gWorld.devices.size()) && gWorld.devices[position].left) ++position;
  if (position >= static_cast<int>(gWorld.devices.size())) return call.status = HR_FALSE;
  call.status = HR_OK;
  // S_FALSE hands out no moniker, also when a fault answers it.
  if (Answered(call, fault) != HR_OK) return call.status;
  call.device = position;
  *moniker = NewObject(ObjectKind::Moniker, position++);
  return call.status;
}

Hresult BindToStorage(platform::Object* moniker, platform::Object** bag) {
  Hold hold(gLock);
  Call& call = Log(Op::BindToStorage, moniker);
  return Deliver(call, HR_OK, ObjectKind::PropertyBag, Of(moniker)->device, bag);
}

// The value of a property bag as the model holds it.
Hresult ReadValue(const Device& d, const char* name, std::u16string* value) {
  if (std::strcmp(name, "FriendlyName") == 0) {
    if (!d.nameIsString) return platform::HR_TYPE_MISMATCH;
    value->assign(d.friendlyName, 0, d.friendlyName.find(u'\0'));
    return HR_OK;
  }
  if (std::strcmp(name, "CLSID") == 0) {
    if (!d.clsidIsString) return platform::HR_TYPE_MISMATCH;
    *value = d.clsid;
    return HR_OK;
  }
  if (std::strcmp(name, "DevicePath") == 0 && !d.devicePath.empty()) {
    *value = d.devicePath;
    return HR_OK;
  }
  return platform::HR_ERROR_FILE_NOT_FOUND;  // no such value
}

constexpr std::size_t kLongReplyCharacters = 100000;

Hresult ReadString(platform::Object* bag, const char* name, std::u16string* value) {
  Hold hold(gLock);
  Call& call = Log(Op::ReadString, bag);
  if (gWorld.logCalls || !gWorld.faults.empty()) call.name = name;
  value->clear();
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  call.status = ReadValue(*DeviceOf(bag), name, value);
  if (fault != nullptr && !platform::Failed(call.status)) {
    if (fault->reply == Fault::Reply::Short) value->clear();
    if (fault->reply == Fault::Reply::Long) value->append(kLongReplyCharacters, u'W');
  }
  return Answered(call, fault);
}

Hresult BindToObject(platform::Object* moniker, platform::Object** filter) {
  Hold hold(gLock);
  Call& call = Log(Op::BindToObject, moniker);
  return Deliver(call, HR_OK, ObjectKind::Filter, Of(moniker)->device, filter);
}

Hresult QueryControl(platform::Object* filter, platform::Object** control) {
  Hold hold(gLock);
  Call& call = Log(Op::QueryControl, filter);
  const Device& d = *DeviceOf(filter);
  if (d.oneControlObject && d.kernelStreaming) {
    for (Object* o : gWorld.objects)
      if (o->kind == ObjectKind::Control && o->device == Of(filter)->device && o->refs > 0) {
        *control = nullptr;
        const Fault* fault = nullptr;
        if (Intercepted(call, fault)) return call.status;
        ++o->refs;
        *control = Handle(o);
        call.status = HR_OK;
        return Answered(call, fault);
      }
  }
  return Deliver(call, d.kernelStreaming ? HR_OK : platform::HR_NOINTERFACE, ObjectKind::Control, Of(filter)->device,
                 control);
}

Hresult QueryTopology(platform::Object* filter, platform::Object** topology) {
  Hold hold(gLock);
  Call& call = Log(Op::QueryTopology, filter);
  return Deliver(call, DeviceOf(filter)->kernelStreaming ? HR_OK : platform::HR_NOINTERFACE, ObjectKind::Topology,
                 Of(filter)->device, topology);
}

Hresult NumNodes(platform::Object* topology, std::uint32_t* count) {
  Hold hold(gLock);
  Call& call = Log(Op::NumNodes, topology);
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  *count = static_cast<std::uint32_t>(DeviceOf(topology)->nodes.size());
  if (fault != nullptr && fault->count) *count = *fault->count;
  call.value = *count;
  call.status = HR_OK;
  return Answered(call, fault);
}

Hresult NodeType(platform::Object* topology, std::uint32_t node, platform::Guid* type) {
  Hold hold(gLock);
  Call& call = Log(Op::NodeType, topology);
  call.value = node;
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  const Device& d = *DeviceOf(topology);
  if (node >= d.nodes.size()) return call.status = platform::HR_ERROR_NOT_FOUND;
  *type = d.nodes[node];
  call.status = HR_OK;
  return Answered(call, fault);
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

  const Fault* fault = nullptr;
  Device* d = DeviceOf(control);
  if (Intercepted(call, fault)) {
  } else if (Of(control)->refs <= 0 || d == nullptr) {
    call.status = platform::HR_POINTER;
  } else if (d->left || Of(control)->registration != d->registration) {
    call.status = platform::HR_ERROR_DEVICE_NOT_CONNECTED;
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
  if (fault != nullptr) {
    if (fault->count) call.bytesReturned = *fault->count;
    if (fault->reply == Fault::Reply::Short && call.bytesReturned > 0) --call.bytesReturned;
    if (fault->reply == Fault::Reply::Long) call.bytesReturned = dataLength + 1;
    Answered(call, fault);
  }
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
  const Fault* fault = nullptr;
  const bool failed = Intercepted(call, fault);
  int n = platform::Utf16ToUtf8(text, out, outSize);
  if (failed) n = 0;  // after a partial write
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
  const Fault* fault = nullptr;
  if (Intercepted(call, fault)) return call.status;
  call.status = HR_OK;
  Device* d = DeviceOf(control);
  if (d != nullptr) ++d->locked;
  return Answered(call, fault);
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

bool InsideWorld() { return gInside.load(std::memory_order_relaxed) == ThisThread(); }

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
  d.kernelStreaming = false;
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
