// Friendly names: any UTF-16 content and length, every buffer size, the keyword in its variants
// and pending decorations. Each host buffer is allocated at its exact size, so the address
// sanitizer sees any byte read or written past it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "harrowlensio.h"
#include "reliability/fuzz/fuzz_input.h"

namespace {

const char* const kKeywords[] = {"PortID", "portid", "PORTID", "PortI", "PortIDx", "", "Port\0ID"};

void OneCall(fuzz::Input& in) {
  fuzz::ExportCounts::Count("GetDevFriendlyNameByIndex");
  const unsigned index = in.Byte() % 3;
  const unsigned choice = in.Byte();
  if (choice % 8 == 0) {
    int r = GetDevFriendlyNameByIndex(index, nullptr, in.Word());
    fuzz::Require(r >= 0);
    return;
  }
  unsigned bufLen = in.Byte() | ((choice & 0x10) != 0 ? in.Byte() << 8 : 0);
  const char* keyword = kKeywords[in.Byte() % (sizeof kKeywords / sizeof kKeywords[0])];
  // Exactly bufLen bytes, holding as much of the keyword and its terminator as fits: the
  // library may read and write only these. A bufLen of 0 asks with a terminated keyword, so
  // that buffer is the keyword's exact size.
  const std::size_t real = bufLen != 0 ? bufLen : std::strlen(keyword) + 1;
  std::unique_ptr<char[]> buf(new char[real]);
  std::memset(buf.get(), in.Byte(), real);
  std::memcpy(buf.get(), keyword, std::min<std::size_t>(std::strlen(keyword) + 1, real));
  int r = GetDevFriendlyNameByIndex(index, buf.get(), bufLen);
  // Copied: the length minus one, terminated inside bufLen. Otherwise 0 or a size above bufLen.
  const bool copied = r >= -1 && static_cast<unsigned>(r + 1) < bufLen &&
                      std::memchr(buf.get(), 0, bufLen) != nullptr && static_cast<int>(std::strlen(buf.get())) - 1 == r;
  fuzz::Require(copied || r == 0 || (r > 0 && static_cast<unsigned>(r) > bufLen));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::FreshWorld();
  const int cameras = 1 + in.Byte() % 2;
  for (int c = 0; c < cameras; ++c) {
    sim::Device camera = sim::BridgeCamera(u"", sim::Answers::Primary, in.Byte() % 8, 8);
    camera.friendlyName = in.Utf16(in.Byte() | (in.Byte() & 1) << 8);
    sim::AddDevice(camera);
  }
  GetQRXUVCDevCount();
  for (int calls = 1 + in.Byte() % 6; calls > 0; --calls) OneCall(in);
  DetachUVCDeviceALL();
  fuzz::RequireClean();
  fuzz::EndWorld();
  return 0;
}
