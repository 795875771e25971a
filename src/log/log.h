// The optional diagnostics log: one CR LF-terminated line per event, filtered by a threshold.
#pragma once

#include <cstdint>

namespace hl {

using LogLevel = std::int32_t;
constexpr LogLevel LOG_LEVEL_ERROR = 0;
constexpr LogLevel LOG_LEVEL_WARNING = 1;
constexpr LogLevel LOG_LEVEL_INFO = 2;
constexpr LogLevel LOG_LEVEL_DEBUG = 3;

// Opens the log file, or does nothing while one is open, for a null path or when it cannot be opened.
void LOG_Init(const char* path) noexcept;
void LOG_UNInit() noexcept;
// function is accepted for the call site's record and never shown.
void LogMessage(LogLevel level, const char* file, const char* function, std::int32_t line, const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
// The threshold: a message is written when its level is at most this.
void LogSetLevel(std::uint16_t level) noexcept;

// Closes the log and restores the load-time threshold (test builds only).
void ResetLogForTesting() noexcept;

}  // namespace hl
