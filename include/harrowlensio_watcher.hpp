// Harrowlensio for C++17 hosts: a Watcher, which polls one camera's latches on a thread of its own
// and calls the host back with each press, and with the camera's loss and return.
//
//   harrowlensio::Watcher watcher(harrowlensio::cameras()[0], [](const harrowlensio::Event& e) {
//     std::printf("%s\n", harrowlensio::to_string(e).c_str());
//   });
//
// What throws, besides what harrowlensio.hpp throws: std::invalid_argument for a Watcher without
// a callback or with an interval under 1 ms; std::logic_error for a Watcher's wait() from its own
// callback; std::system_error should a thread not start. A Watcher's stop() and wait() rethrow
// what its callback threw; its destructor throws nothing.
#ifndef HARROWLENSIO_WATCHER_HPP
#define HARROWLENSIO_WATCHER_HPP

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include "harrowlensio.hpp"

// GCC's win32 thread model (MinGW's default) has no std::condition_variable or std::thread
// before GCC 13: the slim lock's condition variable and _beginthreadex.
#if defined(HARROWLENSIO_HPP_SLIM_LOCK)
#include <process.h>
#else
#include <condition_variable>
#include <thread>
#endif

#if defined(_WIN32)
// The watcher finds the simulated library and the system's device list at run time. Without
// the min and max macros, which would break std::min in the host.
#if !defined(NOMINMAX)
#define NOMINMAX
#define HARROWLENSIO_WATCHER_HPP_NOMINMAX
#endif
#include <windows.h>
#if defined(HARROWLENSIO_WATCHER_HPP_NOMINMAX)
#undef NOMINMAX
#undef HARROWLENSIO_WATCHER_HPP_NOMINMAX
#endif
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace harrowlensio {

// What a Watcher reports.
enum class EventKind {
  snapshot_pressed,  // the snapshot latch was set (the poll has cleared it)
  gpio_latched,      // the GPIO latch was set (cleared)
  camera_lost,       // an enumeration no longer listed the camera
  camera_back,       // an enumeration listed it again
};

struct Event {
  EventKind kind;
  CameraInfo camera;   // where it is listed now; camera_lost: where it was
  std::string reason;  // camera_lost and camera_back: what the watcher saw, in words
  std::chrono::system_clock::time_point time;  // of the poll that found it
};

// `camera 0 ("Bridge Camera A"): snapshot pressed`, `...: lost: no longer listed by ...`.
inline std::string to_string(const Event& event) {
  static const char* const kWords[] = {"snapshot pressed", "GPIO latched", "lost", "back"};
  std::string text = detail::describe(event.camera) + ": " + kWords[static_cast<int>(event.kind)];
  return event.reason.empty() ? text : text + ": " + event.reason;
}

namespace detail {

#if defined(HARROWLENSIO_HPP_SLIM_LOCK)
// A stop request that a wait of the watcher's thread wakes up for.
class StopSignal {
 public:
  void raise() noexcept {
    AcquireSRWLockExclusive(&lock_);
    raised_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&woken_);
  }
  // Waits up to interval; true once raised.
  bool wait_for(std::chrono::milliseconds interval) noexcept {
    const auto until = std::chrono::steady_clock::now() + interval;
    AcquireSRWLockExclusive(&lock_);
    for (auto now = std::chrono::steady_clock::now(); !raised_ && now < until; now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      SleepConditionVariableSRW(&woken_, &lock_, static_cast<DWORD>(left), 0);
    }
    const bool raised = raised_;
    ReleaseSRWLockExclusive(&lock_);
    return raised;
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE woken_ = CONDITION_VARIABLE_INIT;
  bool raised_ = false;
};

// Runs body->run() on a thread of its own (_beginthreadex, so that the C runtime serves it),
// once the thread is known: a callback may call is_current() at once.
class Thread {
 public:
  template <typename Body>
  void start(Body* body) {
    handle_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Enter<Body>, body, CREATE_SUSPENDED, &id_));
    if (handle_ == nullptr) throw std::system_error(errno, std::generic_category(), "the watcher's thread did not start");
    ResumeThread(handle_);
  }
  bool is_current() const noexcept { return GetCurrentThreadId() == id_; }
  void join() noexcept {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  template <typename Body>
  static unsigned __stdcall Enter(void* body) {
    static_cast<Body*>(body)->run();
    return 0;
  }
  HANDLE handle_ = nullptr;
  unsigned id_ = 0;
};
#else
class StopSignal {
 public:
  void raise() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      raised_ = true;
    }
    woken_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> hold(lock_);
    return woken_.wait_for(hold, interval, [this] { return raised_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool raised_ = false;
};

class Thread {
 public:
  // The thread waits for start() to have stored it: a callback may call is_current() at once.
  template <typename Body>
  void start(Body* body) {
    std::lock_guard<std::mutex> starting(starting_);
    thread_ = std::thread([this, body] {
      { std::lock_guard<std::mutex> started(starting_); }
      body->run();
    });
  }
  bool is_current() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex starting_;
  std::thread thread_;
};
#endif

// Whether the set of video devices may have changed since it was last asked, from something
// that sends no camera a request: the simulated library's count of its cameras' comings and
// goings when that library is the one loaded; else on Linux an inotify watch of /dev, for names
// video*, created, removed or changed in mode (where inotify is refused, the /dev/video* names
// compared); on Windows the list of present capture-category device interfaces (cfgmgr32,
// loaded at run time). A reading that fails says "no change".
class DeviceChanges {
 public:
  DeviceChanges() {
#if defined(_WIN32)
    if (HMODULE library = GetModuleHandleW(L"Harrowlensio.dll"))
      simulated_ = Symbol<Count>(library, "HarrowlensioSimDeviceChanges");
    if (simulated_ == nullptr && (cfgmgr_ = LoadLibraryW(L"cfgmgr32.dll")) != nullptr) {
      list_size_ = Symbol<ListSize>(cfgmgr_, "CM_Get_Device_Interface_List_SizeW");
      list_ = Symbol<List>(cfgmgr_, "CM_Get_Device_Interface_ListW");
    }
#else
    simulated_ = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "HarrowlensioSimDeviceChanges"));
    if (simulated_ == nullptr) {
      inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      const std::uint32_t events = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
      if (inotify_ >= 0 && inotify_add_watch(inotify_, "/dev", events) < 0) {
        close(inotify_);
        inotify_ = -1;
      }
    }
#endif
    changed();
  }
  ~DeviceChanges() {
#if defined(_WIN32)
    if (cfgmgr_ != nullptr) FreeLibrary(cfgmgr_);
#else
    if (inotify_ >= 0) close(inotify_);
#endif
  }
  DeviceChanges(const DeviceChanges&) = delete;
  DeviceChanges& operator=(const DeviceChanges&) = delete;

  bool changed() {
    if (simulated_ != nullptr) {
      const unsigned count = simulated_();
      const bool changed = count != count_;
      count_ = count;
      return changed;
    }
#if defined(_WIN32)
    std::wstring now;
    if (!Interfaces(&now)) return false;
#else
    if (inotify_ >= 0) return VideoNodeEvents();
    std::string now = VideoNodeNames();
#endif
    const bool changed = now != last_;
    last_ = std::move(now);
    return changed;
  }

 private:
  using Count = unsigned (*)();
  unsigned (*simulated_)() = nullptr;
  unsigned count_ = 0;
#if defined(_WIN32)
  using ListSize = DWORD(WINAPI*)(ULONG*, GUID*, const wchar_t*, ULONG);
  using List = DWORD(WINAPI*)(GUID*, const wchar_t*, wchar_t*, ULONG, ULONG);
  static constexpr ULONG CM_GET_DEVICE_INTERFACE_LIST_PRESENT = 0;
  static constexpr DWORD CR_SUCCESS = 0, CR_BUFFER_SMALL = 0x1A;

  template <typename Fn>
  static Fn Symbol(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
  }
  // The symbolic links of the present capture-category interfaces, each ended by a zero.
  bool Interfaces(std::wstring* out) {
    GUID capture = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};  // KSCATEGORY_CAPTURE
    if (list_size_ == nullptr || list_ == nullptr) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {  // an interface may come between the two calls
      ULONG size = 0;
      if (list_size_(&size, &capture, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS) return false;
      out->assign(size, L'\0');
      const DWORD result = list_(&capture, nullptr, out->data(), size, CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
      if (result == CR_SUCCESS) return true;
      if (result != CR_BUFFER_SMALL) return false;
    }
    return false;
  }
  HMODULE cfgmgr_ = nullptr;
  ListSize list_size_ = nullptr;
  List list_ = nullptr;
  std::wstring last_;
#else
  // Whether an event of a video* name came since the last read, or events were lost.
  bool VideoNodeEvents() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(inotify_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && std::strncmp(event->name, "video", 5) == 0)) changed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return changed;
  }
  static std::string VideoNodeNames() {
    std::string names;
    if (DIR* dev = opendir("/dev")) {
      while (const dirent* entry = readdir(dev))
        if (std::strncmp(entry->d_name, "video", 5) == 0) names += std::string(entry->d_name) + '\n';
      closedir(dev);
    }
    return names;  // in the directory's order, which stays as it is while nothing changes
  }
  int inotify_ = -1;
  std::string last_;
#endif
};

}  // namespace detail

// Watches one listed camera from a thread of its own: every interval it reads both latches
// (GetGPIOStatus, which clears them: two USB requests on Linux, three property requests on
// Windows, one more to clear a latch found set) and calls the callback on that thread with an
// Event per latch found set, snapshot first.
//
// A camera that is unplugged looks through the library exactly like one where nothing was
// pressed (its reads answer 0), so the watcher also asks, at every poll and without a request to
// any camera, whether the system's video devices changed (DeviceChanges above). Only then does
// it enumerate, at most twice a second, and see whether its camera is still listed: the same
// decorated name and, among cameras of that name, the same place in their order; it follows the
// camera to a new position. A camera that is no longer listed is reported once (camera_lost);
// while it is missing the watcher enumerates twice a second until it is listed again
// (camera_back, once), and then reads it as before. Latches are read only while the camera is
// listed: a press during the gap never reaches the library, and none is invented.
//
// An enumeration (GetQRXUVCDevCount) asks every video device of the system afresh (three to five
// requests to each bridge camera, and the attach of the first) and lists every camera of the
// process again: Camera objects of this header whose camera now stands at another position
// throw Error until cameras() is called again, as after any enumeration. Another watcher, or a
// cameras() of the host, finds its own camera again by its name; after detach_all() a running
// watcher lists the cameras again. Two cameras of one name are told apart only by their order:
// when one of them goes, a watcher of the first follows whichever is first after it.
//
// Threads: the watcher takes this header's lock for each poll, as a Camera does for each call,
// and never holds it while the callback runs, so that the callback may use Cameras (on another
// camera too). Two watchers on two cameras work side by side; each then attaches its camera
// again at every poll (three or four requests more). The watcher knows of device changes from its start.
//
// A callback that throws ends the watcher: it stops polling at once, running() turns false, and
// the next stop() or wait() rethrows that exception (once). The destructor, which throws
// nothing, drops an exception that neither of them collected.
class Watcher {
 public:
  using Callback = std::function<void(const Event&)>;

  // Starts watching; the first poll is at once. Throws Error when the list does not hold the
  // camera at its position (call cameras() again), std::invalid_argument for an empty callback
  // or an interval under 1 ms.
  Watcher(const CameraInfo& camera, Callback callback,
          std::chrono::milliseconds interval = std::chrono::milliseconds(50))
      : camera_(camera), callback_(std::move(callback)), interval_(interval) {
    if (!callback_) throw std::invalid_argument("a Watcher needs a callback");
    if (interval_.count() < 1) throw std::invalid_argument("a Watcher's interval must be at least 1 ms");
    {
      detail::Hold hold;
      detail::check_listed(camera_);
      for (unsigned i = 0; i < camera_.index; ++i)
        if (detail::name_at(i, true) == camera_.decorated_name) ++place_;
      listing_ = detail::state().listing;
    }
    thread_.start(this);  // last: the thread finds every member made
  }

  // Stops and waits for the thread; drops an exception of the callback that nobody collected.
  // Not from the callback itself.
  ~Watcher() {
    signal_.raise();
    try {
      wait();
    } catch (...) {
    }
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Ends the watcher: a wait between polls ends at once, a poll or a callback that runs is
  // finished first. Returns once the thread has ended, and rethrows what a callback threw. From
  // the callback: the watcher ends when the callback returns, and stop() returns at once.
  void stop() {
    signal_.raise();
    if (!thread_.is_current()) wait();
  }

  // Waits until the watcher ends (stop() from another thread or from the callback, or a callback
  // that threw), then rethrows what a callback threw. Throws std::logic_error from the callback.
  void wait() {
    if (thread_.is_current()) throw std::logic_error("a Watcher's wait() from its own callback would wait for itself");
    std::exception_ptr thrown;
    {
      detail::Hold hold(join_lock_);
      thread_.join();
      std::swap(thrown, thrown_);
    }
    if (thrown) std::rethrow_exception(thrown);
  }

  // False once the watcher has ended.
  bool running() const noexcept { return running_.load(); }

 private:
  friend class detail::Thread;
  static constexpr std::chrono::milliseconds kEnumerationGap{500};  // at most two a second

  void run() noexcept {
    try {
      do {
        for (const Event& event : poll()) {
          if (signal_.wait_for(std::chrono::milliseconds(0))) break;  // stopped by an earlier callback
          callback_(event);
        }
      } while (!signal_.wait_for(interval_));
    } catch (...) {
      thrown_ = std::current_exception();
    }
    running_ = false;
  }

  // One poll under the header's lock: a new enumeration when it is due, the camera found in the
  // list when that changed, then its latches.
  std::vector<Event> poll() {
    std::vector<Event> events;
    const auto now = std::chrono::steady_clock::now();
    const auto at = std::chrono::system_clock::now();
    if (devices_.changed()) devices_changed_ = true;
    detail::Hold hold;
    detail::State& s = detail::state();
    bool enumerated = false;
    if (s.listing != listing_) locate();
    if ((devices_changed_ || !located_) && now >= next_enumeration_) {
      const int count = GetQRXUVCDevCount();
      ++s.listing;
      s.attached = count > 0 ? 0 : -1;
      next_enumeration_ = now + kEnumerationGap;
      devices_changed_ = false;
      enumerated = true;
      locate();
    }
    if (present_ && !located_ && enumerated) {
      present_ = false;
      events.push_back(Event{EventKind::camera_lost, camera_, "no longer listed by the enumeration", at});
    } else if (!present_ && located_) {
      present_ = true;
      events.push_back(Event{EventKind::camera_back, camera_, "listed again at position " + std::to_string(camera_.index), at});
    }
    if (!present_ || !located_) return events;
    if (s.attached != static_cast<long long>(camera_.index)) {
      if (AttachUVCDeviceByIndex(camera_.index) != 1) {  // the list was changed past this header
        located_ = false;
        return events;
      }
      s.attached = camera_.index;
    }
    const int status = GetGPIOStatus();
    if (status & 0x01) events.push_back(Event{EventKind::snapshot_pressed, camera_, {}, at});
    if (status & 0x04) events.push_back(Event{EventKind::gpio_latched, camera_, {}, at});
    return events;
  }

  // Finds the camera in the list as it stands: its decorated name, at its place among cameras of
  // that name. Reads names only, which costs the cameras nothing.
  void locate() {
    listing_ = detail::state().listing;
    located_ = false;
    unsigned seen = 0;
    for (unsigned i = 0;; ++i) {
      std::optional<std::string> decorated = detail::name_at(i, true);
      if (!decorated) return;
      if (*decorated != camera_.decorated_name || seen++ != place_) continue;
      camera_.index = i;
      camera_.name = detail::name_at(i, false).value_or(camera_.name);
      located_ = true;
      return;
    }
  }

  CameraInfo camera_;
  Callback callback_;
  std::chrono::milliseconds interval_;
  unsigned place_ = 0;  // among the listed cameras of its decorated name, from 0
  unsigned long long listing_ = 0;
  bool located_ = true;  // the list as of listing_ holds it, at camera_.index
  bool present_ = true;  // not reported lost
  bool devices_changed_ = false;
  std::chrono::steady_clock::time_point next_enumeration_{};
  detail::DeviceChanges devices_;
  detail::StopSignal signal_;
  detail::Lock join_lock_;
  std::exception_ptr thrown_;
  std::atomic<bool> running_{true};
  detail::Thread thread_;
};

}  // namespace harrowlensio

#endif  // HARROWLENSIO_WATCHER_HPP
