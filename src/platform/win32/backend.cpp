// The native Windows backend: every seam operation is one call on the COM interface behind the
// opaque reference, its status handed on unchanged. Nothing here throws.
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/process_lock.h"
#include "platform/win32/com_interfaces.h"

namespace platform {
namespace {

// Adapts COM device enumeration and kernel streaming to a table of plain functions, which callers
// reach through NativeTable. References flow from the device enumerator to a class enumerator,
// then to monikers; a moniker yields a property bag for names or a filter, and the filter yields
// the control and topology interfaces. Each delivered reference belongs to the caller and goes
// back through Release. The thread must be initialised for COM before the first object is created
// and uninitialised after its last one is released.
static_assert(sizeof(GUID) == sizeof(Guid));
static_assert(sizeof(ULONG) == sizeof(std::uint32_t) && sizeof(DWORD) == sizeof(std::uint32_t));

// Every Object* is the interface pointer itself.
template <typename Interface>
Interface* As(Object* object) {
  // The cast neither checks nor adjusts anything: naming the wrong interface compiles and then
  // calls through the wrong vtable slot. IUnknown fits each of these references because every COM
  // interface begins with its methods.
  return reinterpret_cast<Interface*>(object);
}

// A COM reference is handed out only with a success; anything else leaves the caller none.
Hresult Deliver(Hresult hr, void* object, Object** out) {
  *out = SUCCEEDED(hr) ? static_cast<Object*>(object) : nullptr;
  return hr;
}

// Enumerators deliver only with S_OK; an object that came with S_FALSE is given back.
Hresult DeliverWithOk(Hresult hr, IUnknown* object, Object** out) {
  *out = hr == S_OK ? reinterpret_cast<Object*>(object) : nullptr;
  // S_FALSE is 1, so SUCCEEDED accepts it although it is not S_OK; without this release its
  // reference would leak. After a failure code the pointer is left alone.
  if (hr != S_OK && SUCCEEDED(hr) && object != nullptr) object->Release();
  return hr;
}

// S_FALSE here means the thread was already initialised, and that call too needs its matching
// CoUninitialize.
Hresult CoInitializeThread() { return ::CoInitialize(nullptr); }

void CoUninitializeThread() { ::CoUninitialize(); }

Hresult CreateSystemDeviceEnum(Object** devEnum) {
  void* created = nullptr;
  const Hresult hr = ::CoCreateInstance(win32::kClsidSystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                        win32::kIidCreateDevEnum, &created);
  return Deliver(hr, created, devEnum);
}

Hresult CreateVideoInputEnum(Object* devEnum, Object** monikers) {
  *monikers = nullptr;
  if (devEnum == nullptr) return HR_POINTER;
  IEnumMoniker* found = nullptr;
  // An empty category is answered with S_FALSE and no enumerator, so the caller must test
  // monikers, not just the sign of the status.
  const Hresult hr =
      As<ICreateDevEnum>(devEnum)->CreateClassEnumerator(win32::kClsidVideoInputDeviceCategory, &found, 0);
  return DeliverWithOk(hr, found, monikers);
}

Hresult Reset(Object* monikers) {
  if (monikers == nullptr) return HR_POINTER;
  return As<IEnumMoniker>(monikers)->Reset();
}

Hresult Next(Object* monikers, Object** moniker) {
  *moniker = nullptr;
  if (monikers == nullptr) return HR_POINTER;
  IMoniker* found = nullptr;
  // COM allows the null fetched count only because exactly one item is requested. At the end of
  // the list S_FALSE comes back and moniker stays null.
  const Hresult hr = As<IEnumMoniker>(monikers)->Next(1, &found, nullptr);
  return DeliverWithOk(hr, found, moniker);
}

Hresult BindToStorage(Object* moniker, Object** bag) {
  *bag = nullptr;
  if (moniker == nullptr) return HR_POINTER;
  void* bound = nullptr;
  const Hresult hr = As<IMoniker>(moniker)->BindToStorage(nullptr, nullptr, win32::kIidPropertyBag, &bound);
  return Deliver(hr, bound, bag);
}

Hresult BindToObject(Object* moniker, Object** filter) {
  *filter = nullptr;
  if (moniker == nullptr) return HR_POINTER;
  void* bound = nullptr;
  const Hresult hr = As<IMoniker>(moniker)->BindToObject(nullptr, nullptr, win32::kIidBaseFilter, &bound);
  return Deliver(hr, bound, filter);
}

// Property names are ASCII; each byte becomes one UTF-16 unit.
Hresult ReadString(Object* bag, const char* name, std::u16string* value) {
  // Cleared before any check, so each failing path leaves an empty string.
  value->clear();
  if (bag == nullptr || name == nullptr) return HR_POINTER;
  std::wstring wideName;
  try {
    // Unsigned bytes widen without sign extension: 0xE9 would become 0x00E9, not 0xFFE9.
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    wideName.assign(bytes, bytes + std::strlen(name));
  } catch (const std::bad_alloc&) {
    return HR_OUTOFMEMORY;
  }
  VARIANT var;
  ::VariantInit(&var);
  Hresult hr = As<IPropertyBag>(bag)->Read(wideName.c_str(), &var, nullptr);
  // A number (a REG_DWORD value, say) or a null string is never read as text.
  if (SUCCEEDED(hr) && (V_VT(&var) != VT_BSTR || V_BSTR(&var) == nullptr)) hr = HR_TYPE_MISMATCH;
  if (SUCCEEDED(hr)) {
    try {
      // Both character types are 16 bits wide on Windows. The copy ends at the first null unit,
      // even if the BSTR is longer.
      value->assign(reinterpret_cast<const char16_t*>(V_BSTR(&var)));
    } catch (const std::bad_alloc&) {
      // Recorded rather than returned, so that VariantClear below still frees the BSTR.
      hr = HR_OUTOFMEMORY;
    }
  }
  ::VariantClear(&var);
  return hr;
}

Hresult QueryControl(Object* filter, Object** control) {
  *control = nullptr;
  if (filter == nullptr) return HR_POINTER;
  void* found = nullptr;
  // A success adds a reference of its own, to be released separately from the filter's.
  const Hresult hr = As<IUnknown>(filter)->QueryInterface(win32::kIidKsControl, &found);
  return Deliver(hr, found, control);
}

Hresult QueryTopology(Object* filter, Object** topology) {
  *topology = nullptr;
  if (filter == nullptr) return HR_POINTER;
  void* found = nullptr;
  const Hresult hr = As<IUnknown>(filter)->QueryInterface(win32::kIidKsTopologyInfo, &found);
  return Deliver(hr, found, topology);
}

Hresult NumNodes(Object* topology, std::uint32_t* count) {
  if (topology == nullptr) return HR_POINTER;
  DWORD nodes = 0;
  const Hresult hr = As<IKsTopologyInfo>(topology)->get_NumNodes(&nodes);
  // On failure count keeps the caller's value, unlike the reference outputs, which are nulled.
  if (SUCCEEDED(hr)) *count = nodes;
  return hr;
}

Hresult NodeType(Object* topology, std::uint32_t node, Guid* type) {
  if (topology == nullptr) return HR_POINTER;
  GUID found{};
  const Hresult hr = As<IKsTopologyInfo>(topology)->get_NodeType(node, &found);
  // The byte copy relies on the size assertion at the top, as GUID and Guid are distinct types.
  if (SUCCEEDED(hr)) std::memcpy(type, &found, sizeof found);
  return hr;
}

Hresult KsProperty(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  if (control == nullptr) return HR_POINTER;
  ULONG returned = 0;
  const Hresult hr = As<IKsControl>(control)->KsProperty(reinterpret_cast<PKSPROPERTY>(header), headerLength, data,
                                                         dataLength, &returned);
  // Copied on failure too: a length query fails with ERROR_MORE_DATA, and the count beside it is
  // the answer XuGet and XuQueryLength need.
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return hr;
}

void Release(Object* object) {
  if (object != nullptr) As<IUnknown>(object)->Release();
}

// With no room the system would answer the size it needs; the seam promises bytes written.
int WideToAnsi(const char16_t* text, char* out, int outSize) {
  if (out == nullptr || outSize <= 0) return 0;
  // Length -1 converts the terminator too and counts it: "Cam" returns 4, and with outSize 3 the
  // result is 0.
  return ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), -1, out, outSize, nullptr, nullptr);
}

void SleepFor(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

// A camera's lock is a named mutex, the same for every process that derives it from the same
// device path: in the Global namespace, which an ordinary user may create mutexes in, so that
// programs in other sessions (a service) share it; in the session's own where a Global one
// is refused (one made by another user, or an app container). The path is case-folded (the
// system gives it in either case) with its backslashes, which a name may not hold, mapped to
// slashes; a path too long for a name keeps its head and ends in a hash of the whole.
constexpr wchar_t kLockName[] = L"Harrowlensio camera ";
constexpr std::size_t kHashDigits = 16;

bool LockName(const wchar_t* space, const char16_t* path, wchar_t (&name)[MAX_PATH]) {
  std::size_t n = 0;
  for (const wchar_t* p : {space, kLockName})
    for (; *p != 0; ++p) name[n++] = *p;
  std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a over the folded path
  std::size_t length = 0;
  const std::size_t room = MAX_PATH - 1 - n;
  for (; path[length] != 0; ++length) {
    char16_t c = path[length];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c == u'\\') c = u'/';
    hash = (hash ^ c) * 0x100000001B3u;
    if (length < room) name[n + length] = static_cast<wchar_t>(c);
  }
  if (length == 0) return false;
  if (length > room) {
    n += room - kHashDigits - 1;
    name[n++] = L'~';
    for (std::size_t i = 0; i < kHashDigits; ++i) name[n++] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xF];
  } else {
    n += length;
  }
  name[n] = 0;
  return true;
}

// The mutexes this process holds, by the control they were taken for. The library holds one at
// a time; a few more slots serve the contract's other holders on other threads.
struct HeldLock {
  Object* control;
  HANDLE mutex;
};
constinit HeldLock gHeld[8] = {};
constinit ProcessLock gHeldGuard;

bool KeepHeld(Object* control, HANDLE mutex) {
  std::lock_guard<ProcessLock> guard(gHeldGuard);
  for (HeldLock& held : gHeld)
    if (held.control == nullptr) {
      held = {control, mutex};
      return true;
    }
  return false;
}

HANDLE TakeHeld(Object* control) {
  std::lock_guard<ProcessLock> guard(gHeldGuard);
  for (HeldLock& held : gHeld)
    if (held.control == control) {
      HANDLE mutex = held.mutex;
      held = {};
      return mutex;
    }
  return nullptr;
}

Hresult LastError() {
  const DWORD error = ::GetLastError();
  return error != 0 ? HresultFromWin32(static_cast<std::int32_t>(error)) : HR_FAIL;
}

Hresult LockCamera(Object* control, const char16_t* devicePath, std::uint32_t milliseconds) {
  if (control == nullptr) return HR_POINTER;
  wchar_t name[MAX_PATH];
  if (devicePath == nullptr || !LockName(L"Global\\", devicePath, name)) return HR_ERROR_INVALID_PARAMETER;
  // Only the rights to wait for it and to release it.
  constexpr DWORD kRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;
  HANDLE mutex = ::CreateMutexExW(nullptr, name, 0, kRights);
  if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED && LockName(L"Local\\", devicePath, name))
    mutex = ::CreateMutexExW(nullptr, name, 0, kRights);
  if (mutex == nullptr) return LastError();
  const DWORD waited = ::WaitForSingleObject(mutex, milliseconds);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    if (KeepHeld(control, mutex)) return waited == WAIT_ABANDONED ? HR_FALSE : HR_OK;
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return HR_OUTOFMEMORY;
  }
  const Hresult status = waited == WAIT_TIMEOUT ? HR_ERROR_SEM_TIMEOUT : LastError();
  ::CloseHandle(mutex);
  return status;
}

void UnlockCamera(Object* control) {
  if (HANDLE mutex = TakeHeld(control)) {
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  }
}

const Table kTable = {
    .coInitialize = CoInitializeThread,
    .coUninitialize = CoUninitializeThread,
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
    .sleep = SleepFor,
    .lockCamera = LockCamera,
    .unlockCamera = UnlockCamera,
};

}  // namespace

const Table& NativeTable() { return kTable; }

}  // namespace platform
