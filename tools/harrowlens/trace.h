// The lines of --trace on standard error: each exported call, and indented below it every
// platform call and request that it made, with its time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace harrowlens {

void SetTracing(bool on);
bool Tracing();

// "trace  GetSnapLevel()": an exported call, so that the lines below it read as its own.
void TraceExport(const std::string& text);
// "trace    KsProperty ... 12 us": a platform call or request that took us microseconds.
void TraceCall(const std::string& text, long long us);
// "trace    device 0 ...": what the calls above showed, in words.
void TraceNote(const std::string& text);

struct Timer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  long long Us() const;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "20 0F 81 24".
std::string BytesText(const std::uint8_t* bytes, std::uint32_t length);

}  // namespace harrowlens
