// The optional diagnostics log: one CR LF-terminated line per event, filtered by a threshold.
#pragma once

#include <cstdint>

namespace hl {

using LogLevel = std::int32_t;
constexpr LogLevel LOG_LEVEL_ERROR = 0;
constexpr LogLevel LOG_LEVEL_WARNING = 1;
constexpr LogLevel LOG_LEVEL_INFO = 2;
constexpr LogLevel LOG_LEVEL_DEBUG = 3;

void LOG_Init(const char* path);
void LOG_UNInit();
// function is accepted for the call site's record and never shown.
void LogMessage(LogLevel level, const char* file, const char* function, std::int32_t line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;
void LogSetLevel(std::uint16_t level);

// Closes the log and restores the load-time threshold (tests only).
void ResetLogForTesting();

}  // namespace hl

// A level-3 line from the calling function's own source position.
#define HL_LOG_DEBUG(message) ::hl::LogMessage(::hl::LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "%s", message)
