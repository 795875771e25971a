// The log's one file: opened for shared appending, written one whole line at a time.
#pragma once

#include <cstddef>

namespace hl {

// A composed line, its terminating zero byte included, never exceeds this.
constexpr std::size_t LOG_LINE_BUFFER_SIZE = 10240;

// Opens path for appending (created when missing, an end-of-file mark 0x1A at its end removed).
// Does nothing while a file is open, for a null path, or when the path cannot be opened.
void LogFileOpen(const char* path) noexcept;
void LogFileClose() noexcept;
// Whether a line written now would reach a file.
bool LogFileIsOpen() noexcept;
// Writes a line of at most LOG_LINE_BUFFER_SIZE - 1 characters with every "\n" as CR LF, in one
// write followed by one flush; lost when no file is open.
void LogFileWrite(const char* line, std::size_t length) noexcept;

}  // namespace hl
