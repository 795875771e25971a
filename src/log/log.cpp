// Leveled diagnostic lines: the threshold, the prefix of each level and the composing of a line
// in one fixed buffer of the call.
#include "log/log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace hl {
namespace {

constexpr LogLevel LOAD_TIME_THRESHOLD = LOG_LEVEL_DEBUG;
std::int32_t gThreshold = LOAD_TIME_THRESHOLD;

// Indexed by level 0 to 3; the brackets always hold the 0 passed as first argument.
constexpr const char* LOG_PREFIX_FORMATS[] = {
    "[%0x]> %s(%d):Error ",
    "[%0x]> %s(%d):Warning ",
    "[%0x]> %s(%d):Info ",
    "[%0x]> %s(%d):Debug ",
};

}  // namespace

void LOG_Init(const char* path) noexcept { LogFileOpen(path); }

void LOG_UNInit() noexcept { LogFileClose(); }

void LogSetLevel(std::uint16_t level) noexcept { gThreshold = level; }

void LogMessage(LogLevel level, const char* file, const char*, std::int32_t line, const char* format, ...) noexcept {
  // Composing costs more than the rest of most calls; a line that no file receives is not composed.
  if (level > gThreshold || format == nullptr || !LogFileIsOpen()) return;
  char text[LOG_LINE_BUFFER_SIZE];
  std::memset(text, 0, sizeof text);
  // One byte stays free for the "\n" and one for the terminator, so an overlong line is cut
  // but still ends its line.
  constexpr std::size_t room = sizeof text - 1;
  if (static_cast<std::uint32_t>(level) <= static_cast<std::uint32_t>(LOG_LEVEL_DEBUG)) {
    std::snprintf(text, room, LOG_PREFIX_FORMATS[level], 0u, file != nullptr ? file : "", static_cast<int>(line));
  }
  std::size_t length = std::strlen(text);
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text + length, room - length, format, args);
  va_end(args);
  length = std::strlen(text);
  text[length++] = '\n';
  LogFileWrite(text, length);
}

#if defined(HARROWLENSIO_TESTING)
void ResetLogForTesting() noexcept {
  LogFileClose();
  gThreshold = LOAD_TIME_THRESHOLD;
}
#endif

}  // namespace hl
