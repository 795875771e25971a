// The simulated camera filter: a COM in-process server whose one object answers IBaseFilter
// (stubs), IPersistPropertyBag (its device's settings), IKsControl and IKsTopologyInfo, with
// every property request answered by the bridge model that the simulated platform uses. It
// records each KsProperty call and counts live objects for the test program to read back.
// The interfaces are laid out here from their documented method order, independently of the
// library's own declarations, so that a wrong slot on either side shows.
#include <windows.h>
#include <ocidl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/node_header.h"
#include "platform/sim/bridge.h"

#define HARROWLENSIO_FAKE_FILTER_BUILDING
#include "fake_filter.h"
#include "fake_settings.h"

namespace {

// Serves COM clients and the test program from one set of device states. DllGetClassObject hands
// out a static factory, CreateFilter makes an object, and Load reads the object's settings and
// points it at the state kept under its device name. From then on KsProperty passes requests to
// that state's bridge and logs them, while the Fake functions read or change the same state and
// log under gLock. Device states outlive the filter objects, so a device that is released and
// bound again keeps its registers.
constexpr CLSID kClsid = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID kIidBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID kIidPersistPropertyBag = {0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr IID kIidKsControl = {0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr IID kIidKsTopologyInfo = {0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
// Any node type other than the device-specific one.
constexpr GUID kOtherNodeType = {0x5A0E4F0C, 0x1D2B, 0x4C3A, {0x9E, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// What one device's Instance key says about the filter that it binds to (fake_settings.h).
struct Settings {
  char device[64] = "";
  char nodes[33] = "x";
  sim::Answers answers = sim::Answers::Primary;
  bool control = true;
  bool topology = true;
  bool numNodesFails = false;
  std::uint32_t control4Reply = 4;  // control 4's GET length as the filter reports it
  std::uint32_t stallRegister = 0x10000;  // none
  DWORD stallMs = 0;
};

// The values are indexes into Filter::faces, so their order must match the table list in
// CreateFilter. kFaces is the number of faces.
enum Face { kFilterFace, kBagFace, kControlFace, kTopologyFace, kFaces };

// One object: a method table pointer per interface, then its state. Standard layout, so that a
// face pointer leads back to the object.
struct Filter {
  // An interface pointer given to a client is the address of one entry here, and the entry's first
  // word is the method table, as COM expects. The array must stay the first member, because From
  // goes back from an entry to the start of the object.
  const void* const* faces[kFaces];
  // One count for all faces: a reference taken through one interface may be released through
  // another.
  std::atomic<LONG> refs;
  unsigned id;
  Settings settings;
  // Not owned. It points into gDevices, whose entries are not erased and, as in any std::map, do
  // not move when others are added.
  sim::Bridge* bridge;
};

std::mutex gLock;  // guards the device states and the request log
std::map<std::string, sim::Bridge> gDevices;
std::set<std::string> gUnplugged;  // devices whose every request fails as an unplugged camera's
std::vector<FakeRequest> gRequests;
// Counts that the test program reads without the lock.
std::atomic<int> gLive{0};
std::atomic<int> gServerLocks{0};
std::atomic<unsigned> gNextId{1};

// The caller must hold gLock. An unknown name gets a new bridge at once, so a test can preset or
// read a device that has no filter yet.
sim::Bridge& DeviceLocked(const std::string& name) {
  auto found = gDevices.find(name);
  if (found == gDevices.end()) found = gDevices.emplace(name, sim::NewBridge()).first;
  return found->second;
}

// Steps back F entries from the given face to faces[0], which has the address of the object. With
// the wrong F the result would point beside the object, so each method must name the face whose
// table it stands in.
template <int F>
Filter* From(void* face) {
  return reinterpret_cast<Filter*>(static_cast<const void* const**>(face) - F);
}

bool Same(REFIID a, const IID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

HRESULT FilterQueryInterface(Filter* f, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Stays -1 for an unknown interface and for one that the device's settings switch off; both end
  // in E_NOINTERFACE with a null result.
  int face = -1;
  // IUnknown gives the same face whichever interface is asked, since COM clients compare that
  // pointer to tell whether two interfaces belong to one object.
  if (Same(iid, kIidUnknown) || Same(iid, kIidPersist) || Same(iid, kIidMediaFilter) || Same(iid, kIidBaseFilter))
    face = kFilterFace;
  else if (Same(iid, kIidPersistPropertyBag))
    face = kBagFace;
  else if (Same(iid, kIidKsControl) && f->settings.control)
    face = kControlFace;
  else if (Same(iid, kIidKsTopologyInfo) && f->settings.topology)
    face = kTopologyFace;
  if (face < 0) return E_NOINTERFACE;
  ++f->refs;
  *out = &f->faces[face];
  return S_OK;
}

ULONG FilterRelease(Filter* f) {
  // The count is kept in a local because f no longer exists after the delete.
  const LONG left = --f->refs;
  if (left == 0) {
    delete f;
    --gLive;
  }
  return static_cast<ULONG>(left);
}

template <int F>
HRESULT STDMETHODCALLTYPE QueryInterfaceOf(void* self, REFIID iid, void** out) {
  return FilterQueryInterface(From<F>(self), iid, out);
}
template <int F>
ULONG STDMETHODCALLTYPE AddRefOf(void* self) {
  return static_cast<ULONG>(++From<F>(self)->refs);
}
template <int F>
ULONG STDMETHODCALLTYPE ReleaseOf(void* self) {
  return FilterRelease(From<F>(self));
}

// A method the tests never need. Its arguments match the slot, because the callee of a
// stdcall method removes them from the stack.
template <typename... Args>
HRESULT STDMETHODCALLTYPE NotImplemented(void*, Args...) {
  return E_NOTIMPL;
}

// Stands in both the filter and the property bag table, so it ignores the object pointer, which
// differs between them.
HRESULT STDMETHODCALLTYPE GetClassId(void*, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = kClsid;
  return S_OK;
}

std::string Narrow(const std::wstring& text) {
  // The array starts zeroed and the conversion may not use its last byte, so the text ends in a
  // zero even when it fills the rest.
  char out[256] = "";
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out - 1, nullptr, nullptr);
  return out;
}

// A string value of the device's property bag; none when it is missing or not a string.
std::optional<std::string> ReadSetting(IPropertyBag* bag, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::optional<std::string> text;
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && V_VT(&value) == VT_BSTR && V_BSTR(&value) != nullptr)
    text = Narrow(V_BSTR(&value));
  // Frees the string that Read allocated; text already holds a copy of it.
  VariantClear(&value);
  return text;
}

HRESULT STDMETHODCALLTYPE Load(void* self, IPropertyBag* bag, IErrorLog*) {
  if (bag == nullptr) return E_POINTER;
  Filter* f = From<kBagFace>(self);
  Settings& s = f->settings;
  try {
    std::snprintf(s.device, sizeof s.device, "%s", ReadSetting(bag, L"" FAKE_SETTING_NAME).value_or("").c_str());
    if (auto nodes = ReadSetting(bag, L"" FAKE_SETTING_NODES)) std::snprintf(s.nodes, sizeof s.nodes, "%s", nodes->c_str());
    const std::string answers = ReadSetting(bag, L"" FAKE_SETTING_ANSWERS).value_or("primary");
    if (answers == "alternate") s.answers = sim::Answers::Alternate;
    if (answers == "neither") s.answers = sim::Answers::Neither;
    // Without the value the filter gives both kernel-streaming interfaces.
    if (auto interfaces = ReadSetting(bag, L"" FAKE_SETTING_INTERFACES)) {
      s.control = interfaces->find("control") != std::string::npos;
      s.topology = interfaces->find("topology") != std::string::npos;
    }
    s.numNodesFails = ReadSetting(bag, L"" FAKE_SETTING_NUM_NODES) == "fail";
    if (auto reply = ReadSetting(bag, L"" FAKE_SETTING_CONTROL4_REPLY)) s.control4Reply = static_cast<std::uint32_t>(std::stoul(*reply));
    const auto control24 = ReadSetting(bag, L"" FAKE_SETTING_CONTROL24);
    if (auto stall = ReadSetting(bag, L"" FAKE_SETTING_STALL)) {
      const std::size_t comma = stall->find(',');
      s.stallRegister = static_cast<std::uint32_t>(std::stoul(stall->substr(0, comma), nullptr, 16));
      s.stallMs = comma == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(stall->substr(comma + 1)));
    }

    std::lock_guard<std::mutex> hold(gLock);
    f->bridge = &DeviceLocked(s.device);
    if (control24) {
      const unsigned long length = std::stoul(*control24);
      if (length == 0)
        f->bridge->controlLength.erase(24);
      else
        f->bridge->controlLength[24] = static_cast<std::uint32_t>(length);
    }
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

std::uint32_t NodeCount(const Settings& s) { return static_cast<std::uint32_t>(std::strlen(s.nodes)); }

// A SET of control 4 naming the stalled register waits, outside the lock, after saying so.
void StallIfAsked(const Settings& s, const void* property, ULONG propertyLength, const void* data, ULONG dataLength) {
  if (s.stallMs == 0 || property == nullptr || propertyLength < 32 || data == nullptr || dataLength < 4) return;
  const platform::NodeHeader h = platform::DecodeNodeHeader(static_cast<const std::uint8_t*>(property));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!h.IsSet() || h.id != 4 || static_cast<std::uint32_t>(bytes[1] | (bytes[2] << 8)) != s.stallRegister) return;
  const auto say = [](const char* name) {
    if (HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name)) {
      SetEvent(event);
      CloseHandle(event);
    }
  };
  say(FAKE_STALL_EVENT);
  Sleep(s.stallMs);
  say(FAKE_STALL_OVER_EVENT);
}

HRESULT STDMETHODCALLTYPE KsProperty(void* self, void* property, ULONG propertyLength, void* data, ULONG dataLength,
                                     ULONG* bytesReturned) {
  Filter* f = From<kControlFace>(self);
  const Settings& s = f->settings;
  StallIfAsked(s, property, propertyLength, data, dataLength);
  std::lock_guard<std::mutex> hold(gLock);
  FakeRequest r{};
  std::snprintf(r.device, sizeof r.device, "%s", s.device);
  r.object = f->id;
  r.headerLength = propertyLength;
  const auto* header = static_cast<const std::uint8_t*>(property);
  if (header != nullptr) std::memcpy(r.header, header, std::min<ULONG>(propertyLength, sizeof r.header));
  r.dataNull = data == nullptr;
  r.dataLength = dataLength;
  auto* bytes = static_cast<std::uint8_t*>(data);
  const ULONG kept = std::min<ULONG>(dataLength, FAKE_FILTER_MAX_DATA);
  if (bytes != nullptr) std::memcpy(r.sent, bytes, kept);

  std::uint32_t returned = bytesReturned != nullptr ? static_cast<std::uint32_t>(*bytesReturned) : 0;
  HRESULT status = E_INVALIDARG;
  if (header != nullptr && propertyLength >= 32 && bytesReturned != nullptr) {
    const platform::NodeHeader h = platform::DecodeNodeHeader(header);
    const sim::NodeKind kind = h.nodeId >= NodeCount(s)            ? sim::NodeKind::Missing
                               : s.nodes[h.nodeId] == FAKE_NODE_UNIT ? sim::NodeKind::Unit
                                                                     : sim::NodeKind::Other;
    // A control 4 that reports a longer reply than its four-byte window, as some firmware does.
    const bool longReply = h.id == 4 && h.IsGet() && s.control4Reply > 4;
    if (gUnplugged.count(s.device) != 0) {
      status = platform::HR_ERROR_DEVICE_NOT_CONNECTED;
      returned = 0;
    } else if (longReply && dataLength != 0 && dataLength < s.control4Reply) {
      status = platform::HR_ERROR_INSUFFICIENT_BUFFER;
      returned = 0;
    } else {
      status = sim::BridgeProperty(*f->bridge, s.answers, kind, header, propertyLength, data, dataLength, &returned);
      if (longReply && (status == platform::HR_ERROR_MORE_DATA || status == S_OK)) {
        if (status == S_OK) std::memset(bytes + returned, 0, s.control4Reply - returned);
        returned = s.control4Reply;
      }
    }
    *bytesReturned = returned;
  }
  if (bytes != nullptr) std::memcpy(r.returned, bytes, kept);
  r.bytesReturned = returned;
  r.status = status;
  gRequests.push_back(r);
  return status;
}

HRESULT STDMETHODCALLTYPE GetNumNodes(void* self, DWORD* count) {
  const Settings& s = From<kTopologyFace>(self)->settings;
  if (count == nullptr) return E_POINTER;
  if (s.numNodesFails) return E_FAIL;
  *count = NodeCount(s);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE GetNodeType(void* self, DWORD node, GUID* type) {
  const Settings& s = From<kTopologyFace>(self)->settings;
  if (type == nullptr) return E_POINTER;
  if (node >= NodeCount(s)) return E_INVALIDARG;
  // Only this node's type query fails; the node still counts in GetNumNodes, and the nodes after
  // it keep their numbers.
  if (s.nodes[node] == FAKE_NODE_TYPE_FAILS) return E_FAIL;
  if (s.nodes[node] == FAKE_NODE_UNIT)
    std::memcpy(type, &platform::KSNODETYPE_DEV_SPECIFIC, sizeof *type);
  else
    *type = kOtherNodeType;
  return S_OK;
}

// Brings methods of different signatures to one pointer type for the tables. The compiler can no
// longer check a slot, so the order and argument lists in the tables must be kept right by hand.
template <typename Function>
const void* M(Function function) {
  return reinterpret_cast<const void*>(function);
}

// IUnknown; IPersist::GetClassID; IMediaFilter: Stop, Pause, Run, GetState, SetSyncSource,
// GetSyncSource; IBaseFilter: EnumPins, FindPin, QueryFilterInfo, JoinFilterGraph, QueryVendorInfo.
const void* const kFilterMethods[] = {
    M(QueryInterfaceOf<kFilterFace>), M(AddRefOf<kFilterFace>), M(ReleaseOf<kFilterFace>), M(GetClassId),
    M(NotImplemented<>), M(NotImplemented<>), M(NotImplemented<LONGLONG>), M(NotImplemented<DWORD, void*>),
    M(NotImplemented<void*>), M(NotImplemented<void*>), M(NotImplemented<void*>), M(NotImplemented<void*, void*>),
    M(NotImplemented<void*>), M(NotImplemented<void*, void*>), M(NotImplemented<void*>)};
// IUnknown; IPersist::GetClassID; InitNew, Load, Save.
const void* const kBagMethods[] = {M(QueryInterfaceOf<kBagFace>), M(AddRefOf<kBagFace>), M(ReleaseOf<kBagFace>),
                                   M(GetClassId), M(NotImplemented<>), M(Load), M(NotImplemented<void*, BOOL, BOOL>)};
// IUnknown; KsProperty, KsMethod, KsEvent.
const void* const kControlMethods[] = {M(QueryInterfaceOf<kControlFace>), M(AddRefOf<kControlFace>),
                                       M(ReleaseOf<kControlFace>), M(KsProperty),
                                       M(NotImplemented<void*, ULONG, void*, ULONG, ULONG*>),
                                       M(NotImplemented<void*, ULONG, void*, ULONG, ULONG*>)};
// IUnknown; get_NumCategories, get_Category, get_NumConnections, get_ConnectionInfo,
// get_NodeName, get_NumNodes, get_NodeType, CreateNodeInstance.
const void* const kTopologyMethods[] = {
    M(QueryInterfaceOf<kTopologyFace>), M(AddRefOf<kTopologyFace>), M(ReleaseOf<kTopologyFace>),
    M(NotImplemented<DWORD*>), M(NotImplemented<DWORD, GUID*>), M(NotImplemented<DWORD*>),
    M(NotImplemented<DWORD, void*>), M(NotImplemented<DWORD, WCHAR*, DWORD, DWORD*>), M(GetNumNodes),
    M(GetNodeType), M(NotImplemented<DWORD, REFIID, void**>)};

HRESULT CreateFilter(REFIID iid, void** out) {
  // The object starts with one reference, held by this function until the interface query is done.
  Filter* f = new (std::nothrow) Filter{{kFilterMethods, kBagMethods, kControlMethods, kTopologyMethods}, {1}, 0, {}, nullptr};
  if (f == nullptr) return E_OUTOFMEMORY;
  f->id = gNextId++;
  // Counted before anything can fail, because FilterRelease takes the count down again on the
  // error path.
  ++gLive;
  try {
    std::lock_guard<std::mutex> hold(gLock);
    // Gives the object a bridge even before Load, so KsProperty does not meet a null pointer.
    f->bridge = &DeviceLocked("");
  } catch (...) {
    FilterRelease(f);
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = FilterQueryInterface(f, iid, out);
  // Drops the creation reference. After a successful query the count goes from 2 to 1 and the
  // caller owns the object; after a failed one it reaches 0 and the object is deleted.
  FilterRelease(f);
  return hr;
}

HRESULT STDMETHODCALLTYPE FactoryQueryInterface(void* self, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!Same(iid, kIidUnknown) && !Same(iid, kIidClassFactory)) return E_NOINTERFACE;
  *out = self;
  return S_OK;
}
// The factory is static: its count only keeps COM's bookkeeping honest.
ULONG STDMETHODCALLTYPE FactoryAddRef(void*) { return 2; }
ULONG STDMETHODCALLTYPE FactoryRelease(void*) { return 1; }
HRESULT STDMETHODCALLTYPE CreateInstance(void*, IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return CreateFilter(iid, out);
}
HRESULT STDMETHODCALLTYPE LockServer(void*, BOOL lock) {
  gServerLocks += lock ? 1 : -1;
  return S_OK;
}

const void* const kFactoryMethods[] = {M(FactoryQueryInterface), M(FactoryAddRef), M(FactoryRelease),
                                       M(CreateInstance), M(LockServer)};
// The table pointer comes first, so the address of gFactory serves as the interface pointer.
struct {
  const void* const* methods;
} gFactory = {kFactoryMethods};

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!Same(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return FactoryQueryInterface(&gFactory, iid, out);
}

// A live object or a server lock keeps the DLL loaded, since the objects' method tables and code
// lie inside it.
STDAPI DllCanUnloadNow() { return gLive == 0 && gServerLocks == 0 ? S_OK : S_FALSE; }

int FakeFilterLiveObjects(void) { return gLive; }

int FakeFilterRequestCount(void) {
  std::lock_guard<std::mutex> hold(gLock);
  return static_cast<int>(gRequests.size());
}

// Hands out a copy, which stays valid after the log grows or is cleared. Returns 0 for an index
// outside the log and for a null out.
int FakeFilterRequestAt(int index, FakeRequest* out) {
  std::lock_guard<std::mutex> hold(gLock);
  if (index < 0 || static_cast<std::size_t>(index) >= gRequests.size() || out == nullptr) return 0;
  *out = gRequests[static_cast<std::size_t>(index)];
  return 1;
}

void FakeFilterClearRequests(void) {
  std::lock_guard<std::mutex> hold(gLock);
  gRequests.clear();
}

// Works by name, so it also applies to filters that are already bound. The registers stay as they
// are, and plugging in again makes them reachable with their old values.
void FakeFilterUnplug(const char* device, int unplugged) {
  std::lock_guard<std::mutex> hold(gLock);
  if (unplugged)
    gUnplugged.insert(device);
  else
    gUnplugged.erase(device);
}

int FakeFilterRegister(const char* device, unsigned address) {
  std::lock_guard<std::mutex> hold(gLock);
  return DeviceLocked(device).regs[address & 0xFFFF];
}

// The address is cut to 16 bits and the value to 8, so 0x15A is stored as 0x5A. It writes the
// state directly and leaves no entry in the request log.
void FakeFilterSetRegister(const char* device, unsigned address, unsigned value) {
  std::lock_guard<std::mutex> hold(gLock);
  DeviceLocked(device).regs[address & 0xFFFF] = static_cast<std::uint8_t>(value);
}

// -1 means that the sensor has no entry at this address, which keeps it apart from a stored 0.
int FakeFilterSensorRegister(const char* device, unsigned address) {
  std::lock_guard<std::mutex> hold(gLock);
  const auto& sensor = DeviceLocked(device).sensor;
  const auto found = sensor.find(static_cast<std::uint16_t>(address));
  return found == sensor.end() ? -1 : found->second;
}

// FakeFilterClearRequests does not reset this count, so tests compare it with an earlier reading.
int FakeFilterSensorTransferCount(const char* device) {
  std::lock_guard<std::mutex> hold(gLock);
  return static_cast<int>(DeviceLocked(device).sensorTransfers.size());
}

int FakeFilterSensorTransferAt(const char* device, int index, FakeSensorTransfer* out) {
  std::lock_guard<std::mutex> hold(gLock);
  const auto& transfers = DeviceLocked(device).sensorTransfers;
  if (index < 0 || static_cast<std::size_t>(index) >= transfers.size() || out == nullptr) return 0;
  const sim::SensorTransfer& t = transfers[static_cast<std::size_t>(index)];
  *out = FakeSensorTransfer{};
  out->address = t.address;
  // Data longer than the output array is cut, and count then gives the number of bytes copied
  // rather than the transfer's full length.
  out->count = static_cast<unsigned>(std::min<std::size_t>(t.data.size(), sizeof out->data));
  std::copy_n(t.data.begin(), out->count, out->data);
  out->write = t.write;
  return 1;
}

}  // extern "C"
