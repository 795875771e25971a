// The simulated capture-device platform: a plain data model of video-capture devices, some of
// which carry the bridge, behind the same seam as the native backend. It logs every call with
// its bytes and status when asked to, counts references per object and COM initialisations per
// thread, and injects faults. Any number of threads may call its table at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/bridge.h"

namespace sim {

using platform::Hresult;

// What a device is; how it fails is told by faults (below).
struct Device {
  std::u16string friendlyName = u"Camera";
  bool nameIsString = true;     // false: "FriendlyName" holds a number
  std::u16string clsid = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
  bool clsidIsString = true;    // false: "CLSID" holds a number
  std::u16string devicePath;    // "DevicePath" (the node on Linux); empty: the value is missing
  // false: the filter offers neither IKsControl nor IKsTopologyInfo, as a plain webcam's.
  bool kernelStreaming = true;
  std::vector<platform::Guid> nodes;            // node types, node ids from 0
  Answers answers = Answers::Primary;
  // QueryInterface(IKsControl) answers one object per device, one more reference each time, as
  // COM objects commonly do; by default every query makes a new object.
  bool oneControlObject = false;
  // Left (Leave): not enumerated, and every request answers as gone. Each return (Return) is a
  // new registration, so that a reference from before it stays dead.
  bool left = false;
  std::uint32_t registration = 0;
  int locked = 0;  // lockCamera calls that held its lock, not yet given back by unlockCamera
  Bridge bridge = NewBridge();
};

// Fixtures: a camera with the bridge behind a device-specific node, and a webcam without
// kernel-streaming interfaces.
Device BridgeCamera(std::u16string name = u"Bridge Camera", Answers answers = Answers::Primary,
                    std::uint32_t unitNode = 2, std::uint32_t nodeCount = 4);
Device PlainWebcam(std::u16string name = u"Plain Webcam");

enum class Op {
  CoInitialize, CoUninitialize, CreateSystemDeviceEnum, CreateVideoInputEnum, Reset, Next,
  BindToStorage, ReadString, BindToObject, QueryControl, QueryTopology, NumNodes, NodeType,
  KsProperty, Release, WideToAnsi, Sleep, LockCamera, UnlockCamera
};
const char* OpName(Op op);

enum class ObjectKind { DeviceEnum, MonikerEnum, Moniker, PropertyBag, Filter, Control, Topology };

struct Call {
  Op op;
  int device = -1;        // the device the object belongs to, -1 for none
  ObjectKind kind{};            // of the object the call was made on (or released)
  std::string name;       // ReadString: the value's name; WideToAnsi: the converted text; LockCamera: the path
  std::uint32_t value = 0;  // NodeType: node; Sleep, LockCamera: milliseconds
  std::array<std::uint8_t, 32> header{};
  std::uint32_t headerLength = 0;
  bool dataNull = true;
  std::uint32_t dataLength = 0;
  std::vector<std::uint8_t> dataSent;      // the block as it went out
  std::vector<std::uint8_t> dataReturned;  // the block as it came back
  std::uint32_t bytesReturned = 0;
  Hresult status = 0;
};

// Faults: the one way a test makes the world answer otherwise than its model. A test builds a
// fault by name, narrows it, and injects it; it then meets the nth call it matches, counted from
// the injection (and every later one with FromThenOn):
//   sim::Inject(sim::Fail(sim::Op::BindToObject).OnDevice(1).FromThenOn());  // never binds
//   sim::Inject(sim::FailRequest(sim::RequestKind::Set).OnSelector(4).Nth(2));
//   sim::Inject(sim::Answer(sim::Op::NumNodes, platform::HR_FALSE));          // S_FALSE, count given
//   sim::Inject(sim::ReportBytes(sim::RequestKind::LengthQuery, 0xFFFF));
//   sim::Inject(sim::Unplug().OnDevice(0));                                   // gone from its next call
// Only the calls that can fail meet a fault: never a release, CoUninitialize, Sleep or unlockCamera.
enum class RequestKind { Any, Set, Get, LengthQuery };
struct Fault {
  enum class Reply { AsModel, Short, Long };
  // Which calls it meets.
  std::optional<Op> op;                    // unset: any call that can fail
  int nth = 1;
  bool everyCall = false;                  // every matching call from the nth on
  std::optional<int> device;               // only calls on that device's references
  std::optional<std::uint32_t> selector;   // KsProperty: only requests of this property id
  RequestKind request = RequestKind::Any;  // KsProperty: only requests of this kind
  std::optional<std::uint32_t> node;       // NodeType: only the type of this node
  std::string value;                       // ReadString: only this value's name (empty: any)
  // What the call then does.
  std::optional<Hresult> status;           // it answers this status ...
  bool acts = false;                       // ... after acting, where the model succeeds; else without acting
  std::optional<std::uint32_t> count;      // KsProperty: the bytes returned; NumNodes: the node count
  Reply reply = Reply::AsModel;            // KsProperty: a byte fewer or more; ReadString: "" or 100,000 more
  bool unplugs = false;                    // its device is gone from this call on
  bool throws = false;                     // it throws std::bad_alloc
  void (*meanwhile)() = nullptr;           // run first, the call then answering as the model does
  int seen = 0;                            // matching calls since the injection

  Fault& Nth(int n) { nth = n; return *this; }
  Fault& FromThenOn() { everyCall = true; return *this; }
  Fault& OnDevice(int d) { device = d; return *this; }
  Fault& OnSelector(std::uint32_t s) { selector = s; return *this; }
  Fault& OnNode(std::uint32_t n) { node = n; return *this; }
  Fault& OnValue(std::string name) { value = std::move(name); return *this; }
  Fault& Answering(Hresult s) { status = s; return *this; }
  Fault& Reporting(std::uint32_t n) { count = n; return *this; }
};
// The call does nothing and answers HR_FAIL (another status with Answering). WideToAnsi then
// answers 0 after writing part of the text, as a failing conversion may.
Fault Fail(Op op);
// The same for a KsProperty request of this kind.
Fault FailRequest(RequestKind kind);
// The call acts as the model answers it and, where that succeeds, answers status instead: S_FALSE
// or another success where S_OK is expected. What it hands out is kept, but for the moniker
// enumerator and Next, whose S_FALSE hands out nothing.
Fault Answer(Op op, Hresult status);
// A KsProperty request of this kind acts as the model answers it, but reports count bytes returned.
Fault ReportBytes(RequestKind kind, std::uint32_t count);
// NumNodes answers as the model does, with count nodes.
Fault ReportNodes(std::uint32_t count);
// The call acts as the model answers it, its reply cut short or lengthened: a KsProperty reports a
// byte fewer than it returned or a byte more than its buffer holds; ReadString gives an empty
// string or its string with 100,000 characters more.
Fault ShortReply(Op op);
Fault LongReply(Op op);
// The device of the call it meets is unplugged there: that call and every later one on the
// device's references answer HR_ERROR_DEVICE_NOT_CONNECTED (releases still release). Without an
// op, the device's next call of any kind; narrow it with OnDevice.
Fault Unplug(std::optional<Op> op = std::nullopt);
// The call throws std::bad_alloc, as a backend that let an allocation failure through would
// (none may): what the exports' guard is for.
Fault Throw(Op op);
// The call first runs action, as a host's own hook on the system call beneath it would (a fork,
// say), then answers as the model does. action runs inside the world: it may not call it.
Fault During(Op op, void (*action)());
// Adds a fault to the world.
void Inject(const Fault& fault);

struct Object {
  ObjectKind kind;
  int device;
  int refs;
  std::uint64_t releasedAs = 0;  // which release, counted over the world, left it with none
  std::uint32_t registration = 0;  // of its device when it was handed out
};

// A released object stays recognisable for this many further releases, so that a late call on
// it is counted; then it is recycled, so that the objects kept stay bounded.
constexpr int kReleasedObjectsKept = 1024;

struct ThreadCom {
  std::uint64_t thread = 0;  // the system's number of the thread
  int depth = 0;            // initialisations not yet balanced, host's and library's
  int libraryInits = 0;     // successful initialisations through the platform table
  int uninits = 0;          // uninitialisations through the platform table
  int overUninits = 0;      // uninitialisations beyond libraryInits: a fault of the library
};

// The world's devices by position. Each one stays where it is when more are added, so that the
// reference AddDevice returns stays valid; constant-initialised, as the world must be for the
// simulated libraries, whose default scenario fills it while the library loads.
class DeviceList {
 public:
  constexpr DeviceList() = default;
  Device& operator[](std::size_t i) { return *items_[i]; }
  Device& at(std::size_t i) { return *items_.at(i); }
  Device& back() { return *items_.back(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Device& push_back(Device device) { return *items_.emplace_back(std::make_unique<Device>(std::move(device))); }
  void pop_back() { items_.pop_back(); }

  struct Iterator {
    std::vector<std::unique_ptr<Device>>::iterator at;
    Device& operator*() const { return **at; }
    Iterator& operator++() { return ++at, *this; }
    bool operator!=(const Iterator& other) const { return at != other.at; }
  };
  Iterator begin() { return {items_.begin()}; }
  Iterator end() { return {items_.end()}; }

 private:
  std::vector<std::unique_ptr<Device>> items_;
};

struct World {
  DeviceList devices;
  bool logCalls = true;           // false: calls stays empty
  std::vector<Call> calls;
  std::vector<Fault> faults;
  std::vector<int> unplugged;     // devices an Unplug fault took away, by position
  std::vector<Object*> objects;  // handed out, oldest first: the live ones and the latest released
  std::vector<Object*> spare;    // released long ago, for reuse
  std::uint64_t releases = 0;    // releases that left an object with no reference
  std::vector<ThreadCom> com;
  int releasesOfDeadObjects = 0;  // Release of an object whose count was 0
  int callsOnDeadObjects = 0;     // any other call on such an object
  int unlocksNotHeld = 0;         // unlockCamera of a camera whose lock was not held
  unsigned deviceChanges = 0;     // leaves and returns, as a system counts its device changes
};

// The world behind the simulated table. Read and change it directly only while no other thread
// calls the table; the functions below take the world's lock.
World& TheWorld();
// Whether this thread is inside the world: in a call of its table or of a function below. Tests
// of the library's own allocations leave the world's out by it (a platform call never throws).
bool InsideWorld();
// Empties the world (devices, log, faults, objects, COM counts).
void EmptyWorld();
// Whether the world logs every call. Tests read the log; a long-running user (the simulated
// libraries, a tool, a benchmark) keeps it off, so that memory stays flat and a request through
// the table allocates nothing (but the bridge's record of an I2C transfer, dropped at once).
enum class CallLog { Off, On };
// Empties the world and makes the simulated table the active one.
void Install(CallLog log = CallLog::On);
// The native backend again.
void Uninstall();
const platform::Table& SimTable();

// The device added, at position devices.size() - 1; the reference stays valid until the world
// is emptied.
Device& AddDevice(Device device);
// The simulated libraries' world: "Plain USB Webcam", then "Bridge Camera A" (primary set, unit
// at node 2, a long-block unit, its snapshot latch set) and "Bridge Camera B" (alternate set,
// unit at node 5, its GPIO latch set).
void AddDefaultCameras();
// A camera unplugged and plugged in again, by friendly name (UTF-8), while any thread calls the
// table. Leave: the first listed device of that name is passed over by the next enumeration, and
// every request on its references answers HR_ERROR_DEVICE_NOT_CONNECTED. Return: the first one
// that left is enumerated again, as a new registration (its old references stay dead), its
// bridge as at power-up. Each counts one device change; false when no device of that name could.
bool Leave(const std::string& name);
bool Return(const std::string& name);
// Leaves and returns since the world was emptied.
unsigned DeviceChanges();
// Presses the buttons of the first present device of that name: latches (REG_LATCH_STATUS bits:
// 0x01 snapshot, 0x04 GPIO) are set in its bridge. False when no such device is present.
bool Press(const std::string& name, std::uint8_t latches);
// The same for the device at that position, present or not.
void Press(std::size_t device, std::uint8_t latches);
// A reference to device's capture filter, as a host that bound it itself holds one (no call
// is logged).
platform::Object* HeldFilter(int device);

// What tests read back.
std::vector<Call> CallsOf(Op op);
int LiveReferences(ObjectKind kind, int device = -1);  // -1: every device
int LocksHeld();  // camera locks taken and not given back, over every device
ThreadCom& ComOfThisThread();
// The host initialises COM on this thread itself (not through the library).
void HostCoInitialize();

}  // namespace sim
