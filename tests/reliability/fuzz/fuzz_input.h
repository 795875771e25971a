// What the library's fuzz targets share: the fuzzer's bytes read as a stream that yields zeros
// once spent, a fresh simulated world and library per input, and a check that stops the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/sim.h"
#include "support/sim_fixture.h"

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Word() { return Byte() | (Byte() << 8) | (Byte() << 16) | (static_cast<std::uint32_t>(Byte()) << 24); }
  bool Empty() const { return at_ >= size_; }
  std::u16string Utf16(std::size_t units) {
    std::u16string s;
    while (s.size() < units && !Empty()) s.push_back(static_cast<char16_t>(Byte() | (Byte() << 8)));
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A finding: the fuzzer keeps the input that led here.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

inline void FreshWorld() {
  sim::Install();
  hltest::ResetLibrary();
}

// After a detach: no object used or released once too often, COM never uninitialised beyond the
// library's own initialisations, and every reference back.
inline void RequireClean() {
  const sim::World& w = sim::TheWorld();
  Require(w.releasesOfDeadObjects == 0 && w.callsOnDeadObjects == 0);
  for (const sim::ThreadCom& t : w.com) Require(t.overUninits == 0);
  for (int k = 0; k < 7; ++k) {
    const int left = sim::LiveReferences(static_cast<sim::ObjectKind>(k));
    if (left > 0) std::fprintf(stderr, "%d references of kind %d left\n", left, k);
    Require(left == 0);
  }
}

// Calls per export, written at exit to the file HL_FUZZ_COUNTS names (one "export<TAB>calls"
// line each), for the reliability summary.
class ExportCounts {
 public:
  static void Count(const char* name) {
    static ExportCounts counts;
    for (Entry& e : counts.entries_) {
      if (e.name == nullptr) e.name = name;
      if (std::strcmp(e.name, name) == 0) {
        ++e.calls;
        return;
      }
    }
  }
  ~ExportCounts() {
    const char* path = std::getenv("HL_FUZZ_COUNTS");
    std::FILE* out = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (out == nullptr) return;
    for (const Entry& e : entries_)
      if (e.name != nullptr) std::fprintf(out, "%s\t%ld\n", e.name, e.calls);
    std::fclose(out);
  }

 private:
  struct Entry {
    const char* name = nullptr;
    long calls = 0;
  };
  Entry entries_[11];
};

// The world's objects go with the input, so that the leak checker at exit sees only the library's.
inline void EndWorld() {
  hltest::ResetLibrary();
  sim::Uninstall();
}

}  // namespace fuzz
