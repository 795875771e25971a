// The log file: binary append with CR LF written by us, so every platform produces the same
// bytes, and closed by the library itself when it is unloaded.
#include "log/log.h"

#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace hl {
namespace {

std::FILE* gLogFile = nullptr;
bool gWriteFailed = false;  // since the file was opened

// Under Windows the C runtime is shared with the host and keeps our stream open after the library
// is gone, so the library closes a log the host left open itself.
struct CloseAtUnload {
  ~CloseAtUnload() { LogFileClose(); }
} gCloseAtUnload;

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

}  // namespace

void LogFileOpen(const char* path) noexcept {
  if (gLogFile != nullptr || path == nullptr) return;
  // The runtime opens it shared for reading and writing by others.
  gLogFile = std::fopen(path, "a+b");
  gWriteFailed = false;
  if (gLogFile != nullptr) DropEndOfFileMark(gLogFile);
}

void LogFileClose() noexcept {
  if (gLogFile == nullptr) return;
  std::fclose(gLogFile);
  gLogFile = nullptr;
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
  // Failures are ignored, the next line is tried as usual; only a tool asks afterwards.
  if (std::fwrite(bytes, 1, n, gLogFile) != n) gWriteFailed = true;
  if (std::fflush(gLogFile) != 0) gWriteFailed = true;
}

}  // namespace hl
