// The answering table: each operation is a few stores, no logging, no allocation (the friendly
// name is assigned into a string the library owns, as every backend does).
#include "answering_table.h"

#include <cstring>

#include "platform/node_header.h"
#include "platform/utf8.h"

namespace answering {
namespace {

using platform::Hresult;
using platform::Object;

// Distinct addresses stand for the references; the table counts none of them.
std::uint8_t gObjects[7];
// No code here dereferences these pointers: each targets a single byte, not a real Object, so they
// serve only as distinct non-null handles.
Object* const kDevEnum = reinterpret_cast<Object*>(&gObjects[0]);
Object* const kMonikers = reinterpret_cast<Object*>(&gObjects[1]);
Object* const kMoniker = reinterpret_cast<Object*>(&gObjects[2]);
Object* const kBag = reinterpret_cast<Object*>(&gObjects[3]);
Object* const kFilter = reinterpret_cast<Object*>(&gObjects[4]);
Object* const kControl = reinterpret_cast<Object*>(&gObjects[5]);
Object* const kTopology = reinterpret_cast<Object*>(&gObjects[6]);

constexpr std::uint32_t kNodeCount = 4;
// Must stay below kNodeCount, or a search over nodes 0 to 3 would never meet the device-specific
// one.
constexpr std::uint32_t kUnitNode = 2;
constexpr std::uint32_t kControlLength = 4;

// Plain variables without synchronisation, so Install and SetRegisterValue must not overlap a
// table call on another thread.
int gCameras = 0;
int gNext = 0;
std::uint8_t gValue = 0;
std::uint64_t gRequests = 0;

Hresult Ok() { return platform::HR_OK; }
void Nothing() {}
Hresult Give(Object* object, Object** out) {
  *out = object;
  return platform::HR_OK;
}
Hresult CreateDevEnum(Object** out) { return Give(kDevEnum, out); }
Hresult CreateVideoInputEnum(Object*, Object** out) { return Give(kMonikers, out); }
// There is one position for the whole table, whichever enumerator is passed; creating an
// enumerator does not rewind it, only this and Install do.
Hresult Reset(Object*) {
  gNext = 0;
  return platform::HR_OK;
}
// With two cameras, two calls give kMoniker and the third gives null with HR_FALSE; gNext then
// stays at 2, so the end repeats until a Reset.
Hresult Next(Object*, Object** out) {
  if (gNext >= gCameras) {
    *out = nullptr;
    return platform::HR_FALSE;
  }
  ++gNext;
  return Give(kMoniker, out);
}
Hresult BindToStorage(Object*, Object** out) { return Give(kBag, out); }
Hresult ReadString(Object*, const char*, std::u16string* value) {
  *value = u"Bridge Camera";
  return platform::HR_OK;
}
Hresult BindToObject(Object*, Object** out) { return Give(kFilter, out); }
Hresult QueryControl(Object*, Object** out) { return Give(kControl, out); }
Hresult QueryTopology(Object*, Object** out) { return Give(kTopology, out); }
Hresult NumNodes(Object*, std::uint32_t* count) {
  *count = kNodeCount;
  return platform::HR_OK;
}
Hresult NodeType(Object*, std::uint32_t node, platform::Guid* type) {
  *type = node == kUnitNode ? platform::KSNODETYPE_DEV_SPECIFIC : platform::Guid{};
  return platform::HR_OK;
}

// A write is accepted, a length query reports four bytes, a read returns the register window
// with the one value in byte 3.
Hresult KsProperty(Object*, std::uint8_t* header, std::uint32_t, void* data, std::uint32_t length,
                   std::uint32_t* returned) {
  ++gRequests;
  if (platform::DecodeNodeHeader(header).IsSet()) return platform::HR_OK;
  *returned = kControlLength;
  if (data == nullptr || length == 0) return platform::HR_ERROR_MORE_DATA;
  if (length >= kControlLength) static_cast<std::uint8_t*>(data)[3] = gValue;
  return platform::HR_OK;
}
void Release(Object*) {}
void Sleep(std::uint32_t) {}
// The camera is this program's alone: its lock is held at once.
Hresult LockCamera(Object*, const char16_t*, std::uint32_t) { return platform::HR_OK; }
void UnlockCamera(Object*) {}

const platform::Table kTable = {
    .coInitialize = Ok,
    .coUninitialize = Nothing,
    .createSystemDeviceEnum = CreateDevEnum,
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
    .wideToAnsi = platform::Utf16ToUtf8,
    .sleep = Sleep,
    .lockCamera = LockCamera,
    .unlockCamera = UnlockCamera,
};

}  // namespace

// The state is reset before the table becomes active, so the first call through it starts at
// camera 0 with no requests counted.
void Install(int cameras) {
  gCameras = cameras;
  gNext = 0;
  gValue = 0;
  gRequests = 0;
  platform::SetActive(&kTable);
}

void SetRegisterValue(std::uint8_t value) { gValue = value; }
std::uint64_t Requests() { return gRequests; }
const platform::Table& Table() { return kTable; }
platform::Object* Control() { return kControl; }

}  // namespace answering
