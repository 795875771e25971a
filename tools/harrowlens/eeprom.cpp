// eeprom read, dump and write: the serial memory behind control 5, byte by byte as the library
// reaches it (device byte 0xA0).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "calls.h"
#include "camera/camera.h"
#include "confirm.h"
#include "handlers.h"
#include "interrupt.h"

#if defined(_WIN32)
#include <process.h>
#define HL_GETPID _getpid
#else
#include <unistd.h>
#define HL_GETPID getpid
#endif

namespace harrowlens {
namespace {

constexpr std::uint32_t kMemorySize = 0x10000;  // what a 16-bit memory address reaches
constexpr std::uint32_t kMostAtOnce = 256;      // a read or a write: what a person checks by eye

struct EepromRead {
  std::uint16_t address = 0;
  std::uint32_t count = 1;
};

struct EepromDump {
  std::string file;
  std::uint32_t size = 256;
};

struct EepromWrite {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
};

// A bar on the terminal's standard error: two USB requests per byte make a dump take a while.
bool gBar = false;
void Progress(std::uint32_t done, std::uint32_t total) {
  if (!gBar || (done % 64 != 0 && done != total)) return;
  constexpr int kWidth = 40;
  int filled = static_cast<int>(static_cast<std::uint64_t>(done) * kWidth / total);
  std::fprintf(stderr, "\r[%s%s] %u of %u bytes", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), done, total);
  if (done == total) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

// count bytes from address into out, ending at the first failure or at Ctrl+C (a whole memory
// takes minutes); 1 when every byte was read.
int ReadMemory(std::uint32_t address, std::uint32_t count, std::vector<std::uint8_t>& out) {
  out.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Interrupted()) return 0;
    auto at = static_cast<std::uint16_t>(address + i);
    if (!Traced("MemReadA0(" + Hex(at, 4) + ")", [&] { return hl::MemReadA0(at, out[i]); }) || RequestFailed()) return 0;
    Progress(i + 1, count);
  }
  return 1;
}

int ReadEeprom(Run& run, const EepromRead& o) {
  std::vector<std::uint8_t> bytes;
  if (!ReadMemory(o.address, o.count, bytes)) {
    run.error = "the camera did not answer a serial-memory read";
    return kRefused;
  }
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string line = "serial memory " + Hex(static_cast<unsigned>(o.address + at), 4) + ":";
    for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
      line += byte;
    }
    SayOfCamera(run.report, line);
  }
  run.report.document["address"] = o.address;
  run.report.document["bytes"] = ByteArray(bytes.data(), bytes.size());
  return kDone;
}

int DumpEeprom(Run& run, const EepromDump& o) {
  namespace fs = std::filesystem;
  // The bytes go to a file of their own beside FILE, renamed over it once all are read, so that
  // a failed dump leaves neither a part nor a changed FILE behind.
  fs::path target(o.file);
  fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".harrowlens-" + std::to_string(HL_GETPID()));
  std::string cannot = "FILE: cannot write to '" + o.file + "': give a file in a folder you may write to";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    run.error = cannot;
    return kUsage;
  }
  gBar = !run.globals.json && !run.globals.trace && IsTerminal(stderr);
  std::vector<std::uint8_t> bytes;
  int read = ReadMemory(0, o.size, bytes);
  if (gBar && !read) std::fprintf(stderr, "\n");
  if (read) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::error_code renamed;
  bool kept = read && out.good();
  if (kept) fs::rename(temporary, target, renamed);
  if (!kept || renamed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  if (!read) {
    run.error = (Interrupted() ? std::string("stopped before the last byte") : "the camera did not answer a serial-memory read") +
                "; " + o.file + " was left as it was";
    return kRefused;
  }
  if (!out.good() || renamed) {
    run.error = cannot;
    return kUsage;
  }
  SayOfCamera(run.report, "serial memory 0x0000 to " + Hex(o.size - 1, 4) + " (" + std::to_string(o.size) +
                              " bytes) written to " + o.file);
  run.report.document["file"] = o.file;
  run.report.document["size"] = o.size;
  return kDone;
}

int WriteEeprom(Run& run, const EepromWrite& o) {
  for (std::size_t i = 0; i < o.bytes.size(); ++i) {
    auto at = static_cast<std::uint16_t>(o.address + i);
    if (!Traced("MemWriteA0(" + Hex(at, 4) + ", " + Hex(o.bytes[i], 2) + ")", [&] { return hl::MemWriteA0(at, o.bytes[i]); }) ||
        RequestFailed()) {
      run.error = "the camera refused the serial-memory write at " + Hex(at, 4);
      return kRefused;
    }
  }
  SayOfCamera(run.report, "serial memory " + Hex(o.address, 4) + ": wrote " + HexBytes(o.bytes.data(), o.bytes.size()));
  run.report.document["address"] = o.address;
  run.report.document["wrote"] = ByteArray(o.bytes.data(), o.bytes.size());
  return kDone;
}

std::uint16_t Address(const Words& words) {
  return static_cast<std::uint16_t>(Number("ADDR", words["ADDR"], 0, 0xFFFF, true));
}

}  // namespace

Action PrepareEepromRead(const Words& words) {
  EepromRead o{.address = Address(words), .count = Number("--count", words["--count"], 1, kMostAtOnce)};
  WithinAddresses(o.address, o.count);
  return {[o](Run& run) { return ReadEeprom(run, o); }};
}

Action PrepareEepromDump(const Words& words) {
  EepromDump o{.file = words["FILE"], .size = Number("--size", words["--size"], 1, kMemorySize)};
  return {[o](Run& run) { return DumpEeprom(run, o); }};
}

Action PrepareEepromWrite(const Words& words) {
  EepromWrite o{.address = Address(words), .bytes = Bytes(words, "VALUE", kMostAtOnce)};
  WithinAddresses(o.address, o.bytes.size());
  std::string writes = HexBytes(o.bytes.data(), o.bytes.size()) + " to the serial memory at " + Span(o.address, o.bytes.size()) +
                       ", from which the camera may boot";
  return {[o](Run& run) { return WriteEeprom(run, o); }, writes};
}

}  // namespace harrowlens
