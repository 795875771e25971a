// The trace's lines.
#include "trace.h"

#include <cstdarg>
#include <cstdio>

namespace harrowlens {
namespace {

// Trace lines go to standard error only while this one flag, off at the start, is on; the writers
// test it themselves, so callers need not.
bool gTrace = false;

}  // namespace

void SetTracing(bool on) { gTrace = on; }
bool Tracing() { return gTrace; }

void TraceExport(const std::string& text) {
  if (gTrace) std::fprintf(stderr, "trace  %s\n", text.c_str());
}

void TraceCall(const std::string& text, long long us) {
  if (gTrace) std::fprintf(stderr, "trace    %s %lld us\n", text.c_str(), us);
}

void TraceNote(const std::string& text) {
  if (gTrace) std::fprintf(stderr, "trace    %s\n", text.c_str());
}

long long Timer::Us() const {
  auto d = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

std::string Format(const char* format, ...) {
  // Longer text is cut to 511 characters, the last byte being the terminating null.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string BytesText(const std::uint8_t* bytes, std::uint32_t length) {
  std::string text;
  // The separator precedes every byte but the first; length 0 gives an empty string.
  for (std::uint32_t i = 0; i < length; ++i) text += Format(i == 0 ? "%02X" : " %02X", bytes[i]);
  return text;
}

}  // namespace harrowlens
