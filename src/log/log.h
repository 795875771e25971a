// The optional diagnostics log: one CR LF-terminated line per event, filtered by a threshold.
#pragma once

#include <cstddef>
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

// log_file.cpp: the log's one file, opened for shared appending, written one whole line at a time.
// A composed line, its terminating zero byte included, never exceeds this.
constexpr std::size_t LOG_LINE_BUFFER_SIZE = 10240;
// Opens path for appending, with or without read access (created when missing; an end-of-file
// mark 0x1A at its end removed where the file may be read). Does nothing while a file is open,
// for a null path, or when the path cannot be opened.
void LogFileOpen(const char* path) noexcept;
void LogFileClose() noexcept;
// Whether a line written now would reach a file.
bool LogFileIsOpen() noexcept;
// Whether a write or flush failed since the file was opened (the library itself never asks).
bool LogFileWriteFailed() noexcept;
// Writes a line of at most LOG_LINE_BUFFER_SIZE - 1 characters with every "\n" as CR LF, in one
// write followed by one flush; lost when no file is open.
void LogFileWrite(const char* line, std::size_t length) noexcept;

// Closes the log and restores the load-time threshold (test builds only).
void ResetLogForTesting() noexcept;

}  // namespace hl
