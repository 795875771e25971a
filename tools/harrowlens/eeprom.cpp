// eeprom read, dump and write: the serial memory behind control 5, byte by byte as the library
// reaches it (device byte 0xA0); block write: up to 32 bytes by the path that the camera's
// extension-unit class takes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "arguments.h"
#include "camera/camera.h"
#include "devices/devices.h"
#include "diagnostics.h"
#include "handlers.h"
#include "interrupt.h"
#include "session.h"
#include "xu/attach_state.h"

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
constexpr std::uint32_t kMostWritten = 256;

// Bytes from the address on stay below the memory's end rather than wrap to its start.
void Fits(std::uint32_t address, std::size_t count) {
  if (address + count > kMemorySize)
    throw UsageError{std::to_string(count) + " bytes from " + Hex(address, 4) + " pass the last address 0xFFFF: give fewer or start lower", {}};
}

// The words of VALUE... or BYTES..., at most most of them, each a byte.
void CheckBytes(Options& o, const char* what, std::size_t most) {
  const std::vector<std::string>& words = o.lists[what];
  if (words.size() > most) throw UsageError{"give at most " + std::to_string(most) + " bytes", {}};
  for (const std::string& word : words) o.diagnostic.bytes.push_back(static_cast<std::uint8_t>(Number(what, word, 0, 0xFF, true)));
  Fits(o.diagnostic.address, o.diagnostic.bytes.size());
}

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

const char* PathName(std::int32_t kind) {
  if (kind == hl::XU_KIND_BASIC) return "byte-wise serial-memory";
  if (kind == hl::XU_KIND_SHORT_BLOCK) return "short-block";
  if (kind == hl::XU_KIND_LONG_BLOCK) return "long-block";
  return "unknown";
}

}  // namespace

void CheckEepromRead(Options& o) {
  o.diagnostic.address = Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true);
  o.diagnostic.count = Number("--count", o.words["--count"], 1, kMostWritten);
  Fits(o.diagnostic.address, o.diagnostic.count);
}

int ReadEeprom(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  std::vector<std::uint8_t> bytes;
  if (!ReadMemory(a.address, a.count, bytes)) {
    run.error = "the camera did not answer a serial-memory read";
    return kRefused;
  }
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string line = "serial memory " + Hex(static_cast<unsigned>(a.address + at), 4) + ":";
    for (std::size_t i = at; i < bytes.size() && i < at + 16; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
      line += byte;
    }
    SayOfCamera(run.report, line);
  }
  run.report.document["address"] = a.address;
  run.report.document["bytes"] = ByteArray(bytes.data(), bytes.size());
  return kDone;
}

void CheckEepromDump(Options& o) {
  o.diagnostic.file = o.words["FILE"];
  o.diagnostic.count = Number("--size", o.words["--size"], 1, kMemorySize);
}

int DumpEeprom(Run& run) {
  namespace fs = std::filesystem;
  const Options::Diagnostic& a = run.options.diagnostic;
  // The bytes go to a file of their own beside FILE, renamed over it once all are read, so that
  // a failed dump leaves neither a part nor a changed FILE behind.
  fs::path target(a.file);
  fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".harrowlens-" + std::to_string(HL_GETPID()));
  std::string cannot = "FILE: cannot write to '" + a.file + "': give a file in a folder you may write to";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    run.error = cannot;
    return kUsage;
  }
  gBar = !run.options.json && !run.options.trace && IsTerminal(stderr);
  std::vector<std::uint8_t> bytes;
  int read = ReadMemory(0, a.count, bytes);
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
                "; " + a.file + " was left as it was";
    return kRefused;
  }
  if (!out.good() || renamed) {
    run.error = cannot;
    return kUsage;
  }
  SayOfCamera(run.report, "serial memory 0x0000 to " + Hex(a.count - 1, 4) + " (" + std::to_string(a.count) +
                              " bytes) written to " + a.file);
  run.report.document["file"] = a.file;
  run.report.document["size"] = a.count;
  return kDone;
}

void CheckEepromWrite(Options& o) {
  o.diagnostic.address = Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true);
  CheckBytes(o, "VALUE", kMostWritten);
}

int WriteEeprom(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    auto at = static_cast<std::uint16_t>(a.address + i);
    if (!Traced("MemWriteA0(" + Hex(at, 4) + ", " + Hex(a.bytes[i], 2) + ")", [&] { return hl::MemWriteA0(at, a.bytes[i]); }) ||
        RequestFailed()) {
      run.error = "the camera refused the serial-memory write at " + Hex(at, 4);
      return kRefused;
    }
  }
  SayOfCamera(run.report, "serial memory " + Hex(a.address, 4) + ": wrote " + HexBytes(a.bytes.data(), a.bytes.size()));
  run.report.document["address"] = a.address;
  run.report.document["wrote"] = ByteArray(a.bytes.data(), a.bytes.size());
  return kDone;
}

void CheckBlockWrite(Options& o) {
  o.diagnostic.address = Number("ADDR", o.words["ADDR"], 0, 0xFFFF, true);
  CheckBytes(o, "BYTES", hl::BLOCK_WRITE_MAX);
  o.diagnostic.setup = !o.words["--setup"].empty();
}

int WriteBlock(Run& run) {
  const Options::Diagnostic& a = run.options.diagnostic;
  auto address = static_cast<std::uint16_t>(a.address);
  auto count = static_cast<std::uint8_t>(a.bytes.size());
  std::uint32_t index = hl::AttachState.currentIndex;
  std::string path = PathName(index < hl::DevList.size() ? hl::DevList[index].xuKind : -1);
  std::int32_t result =
      Traced("BlockWrite(" + Hex(address, 4) + ", " + std::to_string(count) + " bytes, " + (a.setup ? "1" : "0") + ")",
             [&] { return hl::BlockWrite(address, a.bytes.data(), count, a.setup ? 1 : 0); });
  if (result != 1) {
    run.error = "the camera refused the block write (" + path + " path)";
    return kRefused;
  }
  SayOfCamera(run.report, "block of " + std::to_string(count) + " bytes written at " + Hex(address, 4) + " (" + path + " path)");
  run.report.document["address"] = a.address;
  run.report.document["wrote"] = ByteArray(a.bytes.data(), a.bytes.size());
  run.report.document["path"] = path;
  return kDone;
}

}  // namespace harrowlens
