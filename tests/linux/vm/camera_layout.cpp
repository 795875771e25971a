// Builds the emulated cameras' descriptors byte by byte.
#include "camera_layout.h"

#include <cstring>

#include "platform/sim/bridge.h"

namespace vm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Another vendor's unit, to stand before or beside the bridge's.
const platform::Guid kOtherUnit = {0x12345678, 0x9ABC, 0xDEF0, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so with Put16 the value lands little-endian as USB wants: 333333 (0x00051615)
// becomes 15 16 05 00.
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void CameraTerminal(Bytes& b, std::uint8_t id) {
  b.insert(b.end(), {0x12, 0x24, 0x02, id, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0});
}
// source is the id of the entity feeding this one. These links, not the order of the descriptors,
// form the chain.
void OutputTerminal(Bytes& b, std::uint8_t id, std::uint8_t source) {
  b.insert(b.end(), {0x09, 0x24, 0x03, id, 0x01, 0x01, 0, source, 0});
}
void ProcessingUnit(Bytes& b, std::uint8_t id, std::uint8_t source) {
  b.insert(b.end(), {0x0C, 0x24, 0x05, id, source, 0, 0, 0x02, 0, 0, 0, 0});
}
// Controls 4, 5, 7, 8, 23 and 24 in bmControls (bit selector - 1).
void ExtensionUnit(Bytes& b, const Unit& unit, std::uint8_t source) {
  b.insert(b.end(), {0x1C, 0x24, 0x06, unit.id});
  std::uint8_t guid[16];
  std::memcpy(guid, &unit.guid, 16);  // the Windows GUID memory order, Data1-3 little-endian
  b.insert(b.end(), guid, guid + 16);
  // The source sits between the pin count and the 3-byte bitmap. 0xD8 sets bits 3, 4, 6 and 7 for
  // controls 4, 5, 7 and 8; 0xC0 in the third byte sets bits 22 and 23 for controls 23 and 24.
  b.insert(b.end(), {6, 1, source, 3, 0xD8, 0x00, 0xC0, 0});
}

}  // namespace

// The match is exact and case-sensitive; on an unknown name *layout keeps its old value.
bool LayoutFromName(const std::string& name, Layout* layout) {
  static const std::pair<const char*, Layout> kNames[] = {
      {"bridge", Layout::Bridge},       {"alternate", Layout::Alternate},    {"plain", Layout::Plain},
      {"two-units", Layout::TwoUnits}, {"side-branch", Layout::SideBranch}, {"malformed", Layout::Malformed}};
  for (const auto& [text, value] : kNames)
    if (name == text) {
      *layout = value;
      return true;
    }
  return false;
}

// ConfigurationDescriptor indexes this list by position, so the order matters: TwoUnits must give
// the other unit first. Plain gives an empty list, which must not be indexed.
std::vector<Unit> ExtensionUnits(Layout layout) {
  const Unit primary{2, sim::XU_SET_PRIMARY, true};
  switch (layout) {
    case Layout::Plain:
      return {};
    case Layout::Alternate:
      return {{2, sim::XU_SET_ALTERNATE, true}};
    case Layout::TwoUnits:
      return {{5, kOtherUnit, false}, primary};
    default:
      return {primary};
  }
}

Bytes DeviceDescriptor(bool hasProduct) {
  Bytes b = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
  Put16(b, 0x1D6B);
  Put16(b, 0x0102);
  Put16(b, 0x0100);
  b.insert(b.end(), {1, static_cast<std::uint8_t>(hasProduct ? 2 : 0), 0, 1});
  return b;
}

Bytes ConfigurationDescriptor(Layout layout, std::uint8_t videoControl, unsigned formats, unsigned extraUnits) {
  // The association descriptor covers two consecutive interfaces, so streaming has to be the
  // number right after videoControl.
  const auto streaming = static_cast<std::uint8_t>(videoControl + 1);
  Bytes vc;  // the class-specific VideoControl descriptors after the header
  const std::vector<Unit> units = ExtensionUnits(layout);
  CameraTerminal(vc, 1);
  switch (layout) {
    case Layout::Plain:
      ProcessingUnit(vc, 2, 1);
      OutputTerminal(vc, 3, 2);
      break;
    case Layout::TwoUnits:
      ExtensionUnit(vc, units[0], 1);
      ExtensionUnit(vc, units[1], 5);
      OutputTerminal(vc, 3, 2);
      break;
    case Layout::SideBranch:
      ProcessingUnit(vc, 4, 1);
      OutputTerminal(vc, 3, 4);
      // Nothing names unit 2 as its source, so it hangs off terminal 1 beside the chain.
      ExtensionUnit(vc, units[0], 1);
      break;
    default:
      ExtensionUnit(vc, units[0], 1);
      if (layout == Layout::Malformed) {
        // bLength 26 where its three control bytes and iExtension need 28: the driver reads the
        // missing two from the next descriptor, the parser refuses the set.
        vc[vc.size() - 28] = 26;
        // The bLength patch counts back 28 bytes from the end, so it must come before this cut,
        // which drops the last control byte and iExtension.
        vc.resize(vc.size() - 2);
      }
      OutputTerminal(vc, 3, 2);
      break;
  }
  // Ids start at 10, clear of the layouts' own 1 to 5, and stay distinct for up to 246 units
  // before the byte wraps.
  for (unsigned i = 0; i < extraUnits; ++i) ProcessingUnit(vc, static_cast<std::uint8_t>(10 + i), 1);
  Bytes b = {0x09, 0x02, 0, 0, 2, 1, 0, 0x80, 50};
  b.insert(b.end(), {0x08, 0x0B, videoControl, 2, 0x0E, 0x03, 0, 0});       // interface association
  b.insert(b.end(), {0x09, 0x04, videoControl, 0, 0, 0x0E, 0x01, 0, 0});
  b.insert(b.end(), {0x0D, 0x24, 0x01, 0x10, 0x01});                       // header, UVC 1.1
  // The header's total counts its own 13 bytes plus vc, which is why vc is built first. Bridge
  // gives 13 + 18 + 28 + 9 = 68.
  Put16(b, 0x0D + static_cast<unsigned>(vc.size()));
  Put32(b, 48000000);
  b.insert(b.end(), {1, streaming});
  b.insert(b.end(), vc.begin(), vc.end());
  b.insert(b.end(), {0x09, 0x04, streaming, 0, 1, 0x0E, 0x02, 0, 0});
  const std::size_t header = b.size();
  b.insert(b.end(), {static_cast<std::uint8_t>(13 + formats), 0x24, 0x01, static_cast<std::uint8_t>(formats), 0, 0,
                     kStreamingEndpoint, 0, 3, 0, 0, 0, 1});  // input header, a control byte per format
  b.insert(b.end(), formats, 0);
  for (unsigned f = 1; f <= formats; ++f) {  // the same YUY2 format and frame again
    b.insert(b.end(), {0x1B, 0x24, 0x04, static_cast<std::uint8_t>(f), 1, 0x59, 0x55, 0x59, 0x32, 0x00, 0x00, 0x10,
                       0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71, 16, 1, 0, 0, 0, 0});  // YUY2
    b.insert(b.end(), {0x1E, 0x24, 0x05, 1, 0});                                         // frame 1, one interval
    Put16(b, kFrameWidth);
    Put16(b, kFrameHeight);
    // The integer division gives 30 frames a second, so 38400 * 8 * 30 = 9216000. Minimum and
    // maximum are equal because there is one interval.
    const std::uint32_t bitRate = kFrameBytes * 8 * (10000000 / kFrameInterval);
    Put32(b, bitRate);
    Put32(b, bitRate);
    Put32(b, kFrameBytes);
    Put32(b, kFrameInterval);
    b.push_back(1);
    Put32(b, kFrameInterval);
  }
  // Taken before the endpoint is appended, since the input header's total covers just the
  // class-specific descriptors: 14 + 27 + 30 = 71 for one format, 3493 for 60.
  const std::size_t streamingLength = b.size() - header;
  b[header + 4] = static_cast<std::uint8_t>(streamingLength);
  b[header + 5] = static_cast<std::uint8_t>(streamingLength >> 8);
  b.insert(b.end(), {0x07, 0x05, kStreamingEndpoint, 0x02});
  Put16(b, kBulkPacketSize);
  b.push_back(0);
  // wTotalLength was left zero and can be filled in only once everything is appended; Bridge with
  // one format comes to 181 bytes.
  b[2] = static_cast<std::uint8_t>(b.size());
  b[3] = static_cast<std::uint8_t>(b.size() >> 8);
  return b;
}

}  // namespace vm
