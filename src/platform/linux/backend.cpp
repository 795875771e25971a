// The native Linux backend: capture nodes of video4linux as the video-input category, their
// USB descriptors as the topology, and extension-unit requests through the uvcvideo driver.
// Every reference is one counted Object; a filter's node stays open until its last reference
// (the filter, its control or its topology) goes.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/linux/descriptors.h"
#include "platform/linux/known_nodes.h"
#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

enum class Kind { DeviceEnum, MonikerEnum, Moniker, Bag, Filter, Control, Topology };

struct Object {
  Kind kind = Kind::DeviceEnum;
  int references = 1;
  std::vector<linux_uvc::CaptureNode> nodes;  // MonikerEnum: the walk
  std::size_t position = 0;                   // MonikerEnum: the next node; Moniker, Bag: its node
  bool uvc = false;                           // Filter: the node belongs to uvcvideo
  linux_uvc::Camera camera;                   // Filter
  Object* owner = nullptr;                    // the reference it keeps: Moniker, Bag: the walk that
                                              // holds its node; Control, Topology: their filter
};

namespace {

Hresult New(Kind kind, Object** out) {
  *out = new (std::nothrow) Object;
  if (*out == nullptr) return HR_OUTOFMEMORY;
  (*out)->kind = kind;
  return HR_OK;
}

bool Is(Object* object, Kind kind) { return object != nullptr && object->kind == kind; }

void Release(Object* object) {
  if (object == nullptr || --object->references > 0) return;
  if (object->kind == Kind::Filter && object->camera.fd >= 0) ::close(object->camera.fd);
  Object* owner = object->owner;
  delete object;
  Release(owner);
}

// Which process a camera's open file description belongs to: every child that fork makes
// counts one more. A child shares its parent's descriptions, and a lock taken through one
// (flock) with them; a camera opened in an earlier generation gets a description of its own
// before its first lock. Registered at the first bind, unregistered by the C library when the
// library is unloaded.
constinit unsigned gForkGeneration = 0;
constinit pthread_once_t gForkHandlerOnce = PTHREAD_ONCE_INIT;
void CountForkedChild() { ++gForkGeneration; }
void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, CountForkedChild); }

// COM has no counterpart here: the library's own counting of initialisations stays as it is.
Hresult CoInitializeThread() { return HR_OK; }
void CoUninitializeThread() {}

Hresult CreateSystemDeviceEnum(Object** devEnum) { return New(Kind::DeviceEnum, devEnum); }

Hresult CreateVideoInputEnum(Object* devEnum, Object** monikers) {
  *monikers = nullptr;
  if (!Is(devEnum, Kind::DeviceEnum)) return HR_POINTER;
  linux_uvc::ForgetGoneDevices();
  Object* walk = nullptr;
  if (Failed(New(Kind::MonikerEnum, &walk))) return HR_OUTOFMEMORY;
  try {
    walk->nodes = linux_uvc::ListCaptureNodes();
  } catch (const std::bad_alloc&) {
    Release(walk);
    return HR_OUTOFMEMORY;
  }
  if (walk->nodes.empty()) {
    Release(walk);
    return HR_FALSE;
  }
  *monikers = walk;
  return HR_OK;
}

Hresult Reset(Object* monikers) {
  if (!Is(monikers, Kind::MonikerEnum)) return HR_POINTER;
  monikers->position = 0;
  return HR_OK;
}

// A moniker or a bag: one node of the walk, which it keeps.
Hresult NewForNode(Kind kind, Object* walk, std::size_t position, Object** out) {
  if (Failed(New(kind, out))) return HR_OUTOFMEMORY;
  ++walk->references;
  (*out)->owner = walk;
  (*out)->position = position;
  return HR_OK;
}

const linux_uvc::CaptureNode& NodeOf(const Object* object) { return object->owner->nodes[object->position]; }

Hresult Next(Object* monikers, Object** moniker) {
  *moniker = nullptr;
  if (!Is(monikers, Kind::MonikerEnum)) return HR_POINTER;
  if (monikers->position >= monikers->nodes.size()) return HR_FALSE;
  Hresult hr = NewForNode(Kind::Moniker, monikers, monikers->position, moniker);
  if (!Failed(hr)) ++monikers->position;
  return hr;
}

Hresult BindToStorage(Object* moniker, Object** bag) {
  *bag = nullptr;
  if (!Is(moniker, Kind::Moniker)) return HR_POINTER;
  return NewForNode(Kind::Bag, moniker->owner, moniker->position, bag);
}

// "FriendlyName" is the USB product string, whole; without one, the driver's card name.
// "DevicePath" is the node, as Windows gives a device's path under that name.
Hresult ReadString(Object* bag, const char* name, std::u16string* value) {
  value->clear();
  if (!Is(bag, Kind::Bag) || name == nullptr) return HR_POINTER;
  const bool path = std::strcmp(name, "DevicePath") == 0;
  if (std::strcmp(name, "FriendlyName") != 0 && !path) return HR_ERROR_FILE_NOT_FOUND;
  const linux_uvc::CaptureNode& node = NodeOf(bag);
  try {
    std::string text;
    if (path) {
      // Not std::to_string: its digit table is a unique symbol, which would keep the library
      // loaded after dlclose.
      char device[32];
      std::snprintf(device, sizeof device, "/dev/video%d", node.number);
      text = device;
    } else if (!linux_uvc::RecallName(node.identity, &text)) {
      text = linux_uvc::ProductName(node.number);
      linux_uvc::RememberName(node.identity, text);
    }
    if (text.empty()) text = node.card;  // a node always has a path
    *value = Utf8ToUtf16(text);
    value->resize(value->find(u'\0') == std::u16string::npos ? value->size() : value->find(u'\0'));
  } catch (const std::bad_alloc&) {
    value->clear();
    return HR_OUTOFMEMORY;
  }
  return HR_OK;
}

bool IsUvcNode(int fd) {
  v4l2_capability caps{};
  return linux_uvc::DriverIoctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
         std::strncmp(reinterpret_cast<const char*>(caps.driver), "uvcvideo", sizeof caps.driver) == 0;
}

// Opens the node; a node that cannot be opened fails with what stopped it (no permission, held
// by another, gone). The topology is read through the opened node's own device, so that a
// camera plugged in under the listed node's number since the listing is not mixed with it.
Hresult BindToObject(Object* moniker, Object** filter) {
  *filter = nullptr;
  if (!Is(moniker, Kind::Moniker)) return HR_POINTER;
  pthread_once(&gForkHandlerOnce, RegisterForkHandler);
  const int fd = linux_uvc::OpenNode(NodeOf(moniker).number, O_RDWR);
  if (fd < 0) return errno == ENOENT ? linux_uvc::StatusFromErrno(ENODEV) : linux_uvc::StatusFromErrno(errno);
  Object* bound = nullptr;
  if (Failed(New(Kind::Filter, &bound))) {
    ::close(fd);
    return HR_OUTOFMEMORY;
  }
  bound->camera.fd = fd;
  bound->camera.forkGeneration = gForkGeneration;
  bound->uvc = IsUvcNode(fd);
  if (bound->uvc) {
    try {
      linux_uvc::NodeIdentity identity;
      const bool identified = linux_uvc::IdentifyNode(fd, &identity);
      linux_uvc::OpenedDevice device;
      if (identified && linux_uvc::RecallNode(identity, &bound->camera)) {
        // The same registration of the node as at an earlier bind: the same device.
      } else if (linux_uvc::ReadOpenedDevice(fd, &device)) {
        bound->camera.device = device.key;
        linux_uvc::ParseVideoControl(device.descriptors.data(), device.descriptors.size(), device.configuration,
                                     device.interfaceNumber, &bound->camera.entities);
        if (identified) linux_uvc::RememberNode(identity, bound->camera);
      }
    } catch (const std::bad_alloc&) {
      Release(bound);
      return HR_OUTOFMEMORY;
    }
  }
  *filter = bound;
  return HR_OK;
}

// A node of another driver is a webcam without the kernel-streaming interfaces.
Hresult QueryInterfaceOf(Object* filter, Kind kind, Object** out) {
  *out = nullptr;
  if (!Is(filter, Kind::Filter)) return HR_POINTER;
  if (!filter->uvc) return HR_NOINTERFACE;
  if (Failed(New(kind, out))) return HR_OUTOFMEMORY;
  ++filter->references;
  (*out)->owner = filter;
  return HR_OK;
}

Hresult QueryControl(Object* filter, Object** control) { return QueryInterfaceOf(filter, Kind::Control, control); }
Hresult QueryTopology(Object* filter, Object** topology) { return QueryInterfaceOf(filter, Kind::Topology, topology); }

Hresult NumNodes(Object* topology, std::uint32_t* count) {
  if (!Is(topology, Kind::Topology) || count == nullptr) return HR_POINTER;
  *count = static_cast<std::uint32_t>(topology->owner->camera.entities.size());
  return HR_OK;
}

Hresult NodeType(Object* topology, std::uint32_t node, Guid* type) {
  if (!Is(topology, Kind::Topology) || type == nullptr) return HR_POINTER;
  const auto& entities = topology->owner->camera.entities;
  if (node >= entities.size()) return HR_ERROR_NOT_FOUND;
  *type = linux_uvc::NodeTypeOf(entities[node]);
  return HR_OK;
}

Hresult KsProperty(Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                   std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  if (!Is(control, Kind::Control)) return HR_POINTER;
  std::uint32_t ignored = 0;
  return linux_uvc::XuProperty(control->owner->camera, header, headerLength, data, dataLength,
                               bytesReturned != nullptr ? bytesReturned : &ignored);
}

timespec MonotonicAfter(std::uint32_t milliseconds) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(milliseconds / 1000);
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return until;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void SleepUntil(const timespec& until) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Monotonic, so that a clock change does not stretch it; a signal does not cut it short.
void SleepFor(std::uint32_t milliseconds) { SleepUntil(MonotonicAfter(milliseconds)); }

// The same node opened again onto the same descriptor number, so that the descriptor's ioctls
// and lock are this process's own. False with errno when it cannot be opened.
bool OwnDescription(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int fresh = ::open(path, O_RDWR | O_CLOEXEC);
  if (fresh < 0) return false;
  const bool moved = ::dup3(fresh, fd, O_CLOEXEC) >= 0;
  const int error = errno;
  ::close(fresh);
  errno = error;
  return moved;
}

// The lock is the node's own (flock), whichever path opened it, and the kernel gives it back
// when its holder dies. The kernel has no timed wait for it: it is asked again every
// millisecond until the bound.
constexpr std::uint32_t kLockRetryMs = 1;
// Nor does the kernel hand a released lock to a waiter: a program that locks again at once
// would win it every time over one that asks every millisecond (a poller beside a program that
// enumerates in a loop waited 1.5 s of every 1.5 s). So a waiter says that it waits, with a
// shared lock on the node's first byte (a lock of its open file description, which the kernel
// also drops with its holder), and a program that finds another waiting lets it go first,
// waiting longer than a waiter's retry before it asks.
constexpr std::uint32_t kLetWaiterGoMs = 3;

bool OthersWait(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Says (or stops saying) that this description waits; true when it says so now.
bool SayWaiting(int fd, bool waiting) {
  struct flock mark {};
  mark.l_type = waiting ? F_RDLCK : F_UNLCK;
  mark.l_whence = SEEK_SET;
  mark.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &mark) == 0 && waiting;
}

void SleepAtMostUntil(std::uint32_t milliseconds, const timespec& deadline) {
  const timespec wake = MonotonicAfter(milliseconds);
  SleepUntil(Before(wake, deadline) ? wake : deadline);
}

Hresult LockCamera(Object* control, const char16_t*, std::uint32_t milliseconds) {
  if (!Is(control, Kind::Control)) return HR_POINTER;
  linux_uvc::Camera& camera = control->owner->camera;
  if (camera.forkGeneration != gForkGeneration) {
    if (!OwnDescription(camera.fd)) return linux_uvc::StatusFromErrno(errno);
    camera.forkGeneration = gForkGeneration;
  }
  const int fd = camera.fd;
  const timespec deadline = MonotonicAfter(milliseconds);
  bool waiting = false;
  if (OthersWait(fd)) {
    waiting = SayWaiting(fd, true);
    SleepAtMostUntil(kLetWaiterGoMs, deadline);
  }
  for (;;) {
    Hresult status = HR_ERROR_SEM_TIMEOUT;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      status = HR_OK;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EWOULDBLOCK) {
      status = linux_uvc::StatusFromErrno(errno);
    } else {
      if (!waiting) waiting = SayWaiting(fd, true);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (Before(now, deadline)) {
        SleepAtMostUntil(kLockRetryMs, deadline);
        continue;
      }
    }
    if (waiting) SayWaiting(fd, false);
    return status;
  }
}

void UnlockCamera(Object* control) {
  if (!Is(control, Kind::Control)) return;
  while (::flock(control->owner->camera.fd, LOCK_UN) != 0 && errno == EINTR) {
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
    .wideToAnsi = Utf16ToUtf8,
    .sleep = SleepFor,
    .lockCamera = LockCamera,
    .unlockCamera = UnlockCamera,
};

}  // namespace

const Table& NativeTable() { return kTable; }

}  // namespace platform
