// The log file: binary append with CR LF written by us, so every platform produces the same
// bytes, and closed by the library itself when it is unloaded.
//
// The file is never inherited by a program the host starts. A log that may stall its writer
// while the library lock is held (a FIFO, a terminal or a device on Linux, a pipe on Windows) is
// written without blocking: a line waits for it at most LOG_WRITE_WAIT_MS, lines that could not
// be written are dropped and counted, and the next line that gets through is preceded by a line
// that says how many were lost. A regular file is written as a stream, one write and one flush
// per line.
#include "log/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace hl {
namespace {

constexpr int LOG_WRITE_WAIT_MS = 100;

std::FILE* gLogFile = nullptr;
bool gWriteFailed = false;     // since the file was opened
bool gNonBlocking = false;     // written by WriteBounded
unsigned long gLostLines = 0;  // dropped since the last line that got through
bool gLineCut = false;         // the last line got only partly through

std::int64_t FileSize(std::FILE* f) {
#if defined(_WIN32)
  return _fseeki64(f, 0, SEEK_END) == 0 ? _ftelli64(f) : -1;
#else
  return fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
#endif
}

void Truncate(std::FILE* f, std::int64_t size) {
#if defined(_WIN32)
  if (_chsize_s(_fileno(f), size) != 0) return;
#else
  if (ftruncate(fileno(f), static_cast<off_t>(size)) != 0) return;
#endif
}

// A text-mode reader stops at a final 0x1A, so lines appended behind it would be hidden.
void DropEndOfFileMark(std::FILE* f) {
  const std::int64_t size = FileSize(f);
  if (size <= 0 || std::fseek(f, -1, SEEK_END) != 0) return;
  if (std::fgetc(f) == 0x1A) Truncate(f, size - 1);
  // Switching from reading to appending needs a seek in between.
  (void)std::fseek(f, 0, SEEK_END);
}

void WriteStream(const char* bytes, std::size_t n) {
  // Failures are ignored, the next line is tried as usual; only a tool asks afterwards.
  if (std::fwrite(bytes, 1, n, gLogFile) != n) gWriteFailed = true;
  if (std::fflush(gLogFile) != 0) gWriteFailed = true;
}

// The wait a line may have: none once lines are being lost, so that a stalled reader costs each
// call at most one wait.
int WaitAllowed() { return gLostLines == 0 ? LOG_WRITE_WAIT_MS : 0; }

#if defined(_WIN32)
HANDLE HandleOf(std::FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }

void KeepFromChildren(std::FILE* f) {
  const HANDLE handle = HandleOf(f);
  if (handle != INVALID_HANDLE_VALUE) (void)SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}

// A pipe in PIPE_NOWAIT mode takes a write that fits at once and returns having written nothing
// when it is full. A console or another character device stays a stream: Windows cannot write
// one without waiting.
void WriteWithoutBlocking(std::FILE* f) {
  const HANDLE handle = HandleOf(f);
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  gNonBlocking = handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE &&
                 SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
}

// Writes what the pipe takes within the wait; the count written. A pipe cannot be waited on for
// room, so a full one is tried again every millisecond.
std::size_t WriteBounded(const char* bytes, std::size_t n) {
  const HANDLE handle = HandleOf(gLogFile);
  const DWORD start = GetTickCount(), wait = static_cast<DWORD>(WaitAllowed());
  std::size_t done = 0;
  while (done < n) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes + done, static_cast<DWORD>(n - done), &written, nullptr)) break;
    done += written;
    if (written > 0) continue;
    if (GetTickCount() - start >= wait) break;
    Sleep(1);
  }
  return done;
}
#else
void WriteWithoutBlocking(std::FILE* f) {
  struct stat st{};
  gNonBlocking = fstat(fileno(f), &st) == 0 && !S_ISREG(st.st_mode);
  const int flags = fcntl(fileno(f), F_GETFL);
  if (gNonBlocking && flags != -1) (void)fcntl(fileno(f), F_SETFL, flags | O_NONBLOCK);
}

long MillisecondsNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes what the descriptor takes within the wait; the count written.
std::size_t WriteBounded(const char* bytes, std::size_t n) {
  const int fd = fileno(gLogFile);
  const long deadline = MillisecondsNow() + WaitAllowed();
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    const long left = deadline - MillisecondsNow();
    if (left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    (void)poll(&p, 1, static_cast<int>(left));
  }
  return done;
}
#endif

void WriteLine(const char* bytes, std::size_t n) {
  if (!gNonBlocking) return WriteStream(bytes, n);
  char notice[128] = "";
  int length = 0;
  if (gLostLines != 0 || gLineCut) {
    length = std::snprintf(notice, sizeof notice, "%s[0]> %s(%d):Warning log lines lost: %lu\r\n", gLineCut ? "\r\n" : "",
                           __FILE__, __LINE__, gLostLines);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof notice) length = 0;
  }
  const std::size_t noticeDone = WriteBounded(notice, static_cast<std::size_t>(length));
  if (noticeDone < static_cast<std::size_t>(length)) {
    // The notice did not get through, so neither does the line; a cut notice cuts a line too.
    gLineCut = gLineCut || noticeDone > 0;
    ++gLostLines;
    gWriteFailed = true;
    return;
  }
  gLostLines = 0;
  gLineCut = false;
  const std::size_t done = WriteBounded(bytes, n);
  if (done < n) {
    gLineCut = done > 0;
    ++gLostLines;
    gWriteFailed = true;
  }
}

// For reading and appending, as the runtime's "a+"; where the host may append but not read, for
// appending only, and then the end-of-file mark cannot be looked at. The header's Log and the
// Python binding's log() make these same opens, in this order, to say why a log did not open.
// Shared for reading and writing by others; never inherited by a program the host starts.
#if defined(_WIN32)
std::FILE* OpenForAppending(const char* path, bool* readable) {
  std::FILE* f = std::fopen(path, "a+b");
  *readable = f != nullptr;
  if (f == nullptr && errno == EACCES) f = std::fopen(path, "ab");
  if (f != nullptr) KeepFromChildren(f);
  return f;
}
#else
// The write-only open does not wait for a FIFO's reader (one opened for reading and writing never
// waits); a regular file is then written blocking again, as a stream.
std::FILE* OpenForAppending(const char* path, bool* readable) {
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  *readable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat st{};
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags != -1 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, *readable ? "a+b" : "ab");
  if (f == nullptr) close(fd);
  return f;
}
#endif

}  // namespace

void LogFileOpen(const char* path) noexcept {
  if (gLogFile != nullptr || path == nullptr) return;
  bool readable = false;
  gLogFile = OpenForAppending(path, &readable);
  if (gLogFile != nullptr) WriteWithoutBlocking(gLogFile);
  gWriteFailed = false;
  if (gLogFile != nullptr && readable) DropEndOfFileMark(gLogFile);
}

void LogFileClose() noexcept {
  if (gLogFile == nullptr) return;
  std::fclose(gLogFile);
  gLogFile = nullptr;
  gNonBlocking = gLineCut = false;
  gLostLines = 0;
}

bool LogFileIsOpen() noexcept { return gLogFile != nullptr; }

bool LogFileWriteFailed() noexcept { return gWriteFailed; }

void LogFileWrite(const char* line, std::size_t length) noexcept {
  if (gLogFile == nullptr) return;
  // Room for a line made only of "\n", each one doubled.
  char bytes[2 * LOG_LINE_BUFFER_SIZE];
  std::size_t n = 0;
  for (std::size_t i = 0; i < length && i < LOG_LINE_BUFFER_SIZE - 1; ++i) {
    if (line[i] == '\n') bytes[n++] = '\r';
    bytes[n++] = line[i];
  }
  WriteLine(bytes, n);
}

}  // namespace hl
