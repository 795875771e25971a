// Harrowlensio for C++17 hosts: the bridge cameras as objects over the C functions of
// harrowlensio.h, with failures as exceptions.
//
//   for (const harrowlensio::CameraInfo& info : harrowlensio::cameras()) {
//     harrowlensio::Camera camera(info);
//     harrowlensio::Latches latches = camera.read_latches();
//   }
//
// Each Camera acts on its own camera: when another camera was attached since its last call, it
// attaches its own again first, and that attach and the call are one step under this header's
// lock, so threads that each use their own Camera never act on each other's camera. A Camera
// belongs to the list that cameras() built; when the list no longer holds its camera at its
// position (same decorated name), its calls throw Error. The header keeps its record of the
// list and of the attached camera per program module: use it, not the C functions, to list,
// attach and detach.
//
// harrowlensio_watcher.hpp adds a Watcher, which polls one camera's latches on a thread of its
// own and calls the host back with each press, and with the camera's loss and return.
//
// What throws: Error for what the library refused (the message says what, in words);
// std::invalid_argument for an autofocus mode that is neither enumerator; std::bad_alloc when
// memory runs out; std::system_error should the lock itself fail, as std::mutex may. Nothing
// else is thrown by this header; the destructor of Log throws nothing.
#ifndef HARROWLENSIO_HPP
#define HARROWLENSIO_HPP

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "harrowlensio.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

// GCC's win32 thread model (MinGW's default) has no std::mutex before GCC 13: a Windows slim lock.
#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#include <windows.h>
#define HARROWLENSIO_HPP_SLIM_LOCK 1
#else
#include <mutex>
#endif

namespace harrowlensio {

struct CameraInfo {
  unsigned index;              // position in the list, from 0
  std::string name;            // the friendly name
  std::string decorated_name;  // the friendly name followed by "$PortID" and the unit's node
};

// The bridge's two latches as one read found them; the read clears them.
struct Latches {
  bool snapshot;
  bool gpio;
};

enum class AutofocusMode { single = 1, continuous = 2 };

// What the library refused, in words.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

#if defined(HARROWLENSIO_HPP_SLIM_LOCK)
struct Lock {
  SRWLOCK slim = SRWLOCK_INIT;
  void lock() noexcept { AcquireSRWLockExclusive(&slim); }
  void unlock() noexcept { ReleaseSRWLockExclusive(&slim); }
};
#else
using Lock = std::mutex;
#endif

// What the header knows of the library's process-wide state, under its lock.
struct State {
  Lock lock;
  unsigned long long listing = 0;  // counts the lists built or emptied through the header
  long long attached = -1;         // the position the header attached last; -1: none
  bool log_open = false;
};

inline State& state() {
  static State s;
  return s;
}

class Hold {
 public:
  explicit Hold(Lock& lock = state().lock) : lock_(lock) { lock_.lock(); }
  ~Hold() { lock_.unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Lock& lock_;
};

// The name at index, plain or decorated, through the library's two-call protocol; none when
// the position is not listed, also when it left the list between the two calls (another module
// of the program may list and detach meanwhile): the copy then delivers nothing, or not the
// string the first call announced.
inline std::optional<std::string> name_at(unsigned index, bool decorated) {
  char keyword[] = "PortID";  // in a buffer too small for the name: asks for the decorated one
  int size = decorated ? GetDevFriendlyNameByIndex(index, keyword, 0) : GetDevFriendlyNameByIndex(index, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
  // A copy answers its string's length minus one.
  const int copied = GetDevFriendlyNameByIndex(index, buffer.data(), static_cast<unsigned>(size));
  std::string name(buffer.data());
  if (copied != size - 2 || name.size() != static_cast<std::size_t>(size) - 1) return std::nullopt;
  return name;
}

inline std::string describe(const CameraInfo& info) {
  return "camera " + std::to_string(info.index) + " (\"" + info.name + "\")";
}

inline Error not_listed(const CameraInfo& info) {
  return Error(describe(info) + " is no longer listed: call cameras() again");
}

inline void check_listed(const CameraInfo& info) {
  if (name_at(info.index, true) != info.decorated_name) throw not_listed(info);
}

inline void attach(const CameraInfo& info) {
  if (AttachUVCDeviceByIndex(info.index) != 1) throw not_listed(info);
  state().attached = info.index;
}

// The library's own opens of a log file, in its order: for reading and appending; without read
// access, for appending only (on POSIX without waiting for a FIFO's reader). 0 when one
// succeeded, else the reason (an errno value) of the last.
inline int open_as_the_log(const std::string& path) {
#if defined(_WIN32)
  std::FILE* file = nullptr;
  int reason = 0;
  for (const char* mode : {"a+b", "ab"}) {
#if defined(_MSC_VER)
    reason = fopen_s(&file, path.c_str(), mode);
#else
    file = std::fopen(path.c_str(), mode);
    reason = file == nullptr ? errno : 0;
#endif
    if (file != nullptr || reason != EACCES) break;
  }
  if (file != nullptr) std::fclose(file);
  return reason;
#else
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
#endif
}

}  // namespace detail

// Enumerates the cameras afresh; the first one is attached. Cameras of an earlier list that this
// one no longer holds at their position throw from then on.
inline std::vector<CameraInfo> cameras() {
  detail::Hold hold;
  detail::State& s = detail::state();
  int count = GetQRXUVCDevCount();
  ++s.listing;
  s.attached = count > 0 ? 0 : -1;
  std::vector<CameraInfo> out;
  for (unsigned i = 0; i < static_cast<unsigned>(count > 0 ? count : 0); ++i) {
    std::optional<std::string> name = detail::name_at(i, false);
    std::optional<std::string> decorated = detail::name_at(i, true);
    if (!name || !decorated) throw Error("camera " + std::to_string(i) + " left the list while it was read");
    out.push_back(CameraInfo{i, *name, *decorated});
  }
  return out;
}

// Releases every listed camera and empties the list: every Camera throws until a new list holds it.
inline void detach_all() {
  detail::Hold hold;
  DetachUVCDeviceALL();
  ++detail::state().listing;
  detail::state().attached = -1;
}

// Acts on one listed camera.
class Camera {
 public:
  // Attaches the camera; throws Error when the list does not hold it at its position.
  explicit Camera(const CameraInfo& info) : info_(info) {
    detail::Hold hold;
    detail::check_listed(info_);
    detail::attach(info_);
    listing_ = detail::state().listing;
  }

  const CameraInfo& info() const { return info_; }

  // Whether the snapshot button was pressed since the last read; clears that latch.
  bool snapshot_pressed() {
    return act([] { return GetSnapLevel() == 1; });
  }

  // Both latches; clears them.
  Latches read_latches() {
    return act([] {
      int status = GetGPIOStatus();
      return Latches{(status & 0x01) != 0, (status & 0x04) != 0};
    });
  }

  // Throws Error when the bridge refuses the write.
  void set_gpio9(bool high) {
    act([&] {
      if (SetGPIO9Level(high ? 1 : 0) != 1) throw Error(detail::describe(info_) + " refused the GPIO9 write");
    });
  }

  // Throws std::invalid_argument, sending nothing, for a value that is neither enumerator.
  void set_autofocus_mode(AutofocusMode mode) {
    if (mode != AutofocusMode::single && mode != AutofocusMode::continuous)
      throw std::invalid_argument("autofocus mode must be single (1) or continuous (2), not " +
                                  std::to_string(static_cast<int>(mode)));
    act([&] {
      if (SetOV5640AFMode(static_cast<unsigned>(mode)) != 1) throw Error(detail::describe(info_) + " is not attached");
    });
  }

  // Starts one focus run; the library reports no failure of its own for it.
  void trigger_autofocus() {
    act([] { SetOV5640AFTrg(); });
  }

 private:
  // Under the lock: makes sure the list still holds this camera and that it is the attached one,
  // then runs body.
  template <typename Body>
  auto act(Body body) -> decltype(body()) {
    detail::Hold hold;
    detail::State& s = detail::state();
    if (listing_ != s.listing) {
      detail::check_listed(info_);
      listing_ = s.listing;
    }
    if (s.attached != static_cast<long long>(info_.index)) detail::attach(info_);
    return body();
  }

  CameraInfo info_;
  unsigned long long listing_ = 0;
};

// The diagnostics log, open for the object's lifetime: the library appends a line per event.
class Log {
 public:
  // Throws Error when the file cannot be opened for appending (the reason in words) or when
  // another Log is open. The file needs no read access.
  explicit Log(const std::string& path) {
    detail::Hold hold;
    if (detail::state().log_open) throw Error("cannot open log file \"" + path + "\": another Log is open");
    // The library reports nothing when its open fails: its own opens first, to say why.
    if (int reason = detail::open_as_the_log(path); reason != 0)
      throw Error("cannot open log file \"" + path + "\": " + std::generic_category().message(reason));
    LOG_Init(path.c_str());
    detail::state().log_open = true;
  }
  ~Log() {
    detail::Hold hold;
    LOG_UNInit();
    detail::state().log_open = false;
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
};

}  // namespace harrowlensio

#endif  // HARROWLENSIO_HPP
