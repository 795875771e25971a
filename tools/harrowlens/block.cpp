// block write: up to 32 bytes by the path that the camera's extension-unit class takes.
#include <vector>

#include "calls.h"
#include "camera/camera.h"
#include "devices/devices.h"
#include "handlers.h"
#include "xu/attach_state.h"

namespace harrowlens {
namespace {

// Prepares and runs one block write. PrepareBlockWrite checks the words into this struct and
// returns an action holding a copy of it, together with a text of what will be written; WriteBlock
// later sends the bytes and reports the address, the bytes and the path taken. The path name
// serves the messages and the report only, and is not passed to the write call.
struct BlockWrite {
  std::uint16_t address = 0;
  std::vector<std::uint8_t> bytes;
  bool setup = false;  // the long-block setup adds 0x810E := 0x04
};

const char* PathName(std::int32_t kind) {
  if (kind == hl::XU_KIND_BASIC) return "byte-wise serial-memory";
  if (kind == hl::XU_KIND_SHORT_BLOCK) return "short-block";
  if (kind == hl::XU_KIND_LONG_BLOCK) return "long-block";
  return "unknown";
}

int WriteBlock(Run& run, const BlockWrite& o) {
  auto count = static_cast<std::uint8_t>(o.bytes.size());
  // The path is the probe's classification of the attached camera, which only the list holds.
  std::uint32_t index = hl::AttachState.currentIndex;
  // An index outside the list gives -1, which PathName turns into "unknown" instead of reading
  // past the end.
  std::string path = PathName(index < hl::DevList.size() ? hl::DevList[index].xuKind : -1);
  std::int32_t result =
      Traced("BlockWrite(" + Hex(o.address, 4) + ", " + std::to_string(count) + " bytes, " + (o.setup ? "1" : "0") + ")",
             [&] { return hl::BlockWrite(o.address, o.bytes.data(), count, o.setup ? 1 : 0); });
  // Exactly 1 counts as success; any other result is reported as a refusal.
  if (result != 1) {
    run.error = "the camera refused the block write (" + path + " path)";
    return kRefused;
  }
  SayOfCamera(run.report, "block of " + std::to_string(count) + " bytes written at " + Hex(o.address, 4) + " (" + path + " path)");
  run.report.document["address"] = o.address;
  run.report.document["wrote"] = ByteArray(o.bytes.data(), o.bytes.size());
  run.report.document["path"] = path;
  return kDone;
}

}  // namespace

Action PrepareBlockWrite(const Words& words) {
  // Members are initialised in order, so a bad ADDR is reported before a bad BYTES word. The cap
  // on BYTES also keeps the length within the 8-bit count that WriteBlock passes on.
  BlockWrite o{.address = static_cast<std::uint16_t>(Number("ADDR", words["ADDR"], 0, 0xFFFF, true)),
               .bytes = Bytes(words, "BYTES", hl::BLOCK_WRITE_MAX),
               .setup = !words["--setup"].empty()};
  WithinAddresses(o.address, o.bytes.size());
  std::string writes = HexBytes(o.bytes.data(), o.bytes.size()) + " at " + Span(o.address, o.bytes.size()) +
                       ", by the path of the camera's extension-unit class";
  return {[o](Run& run) { return WriteBlock(run, o); }, writes};
}

}  // namespace harrowlens
