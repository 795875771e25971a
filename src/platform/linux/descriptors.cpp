// Reads the VideoControl entities from a USB device's raw descriptors (device descriptor and
// configuration descriptors, as sysfs gives them), checking each length before it is used.
#include "platform/linux/descriptors.h"

#include "platform/node_header.h"


namespace platform::linux_uvc {
namespace {

constexpr std::uint8_t DT_CONFIGURATION = 0x02;
constexpr std::uint8_t DT_INTERFACE = 0x04;
constexpr std::uint8_t DT_CS_INTERFACE = 0x24;
constexpr std::uint8_t CC_VIDEO = 0x0E;
constexpr std::uint8_t SC_VIDEOCONTROL = 0x01;
constexpr std::uint16_t TT_STREAMING = 0x0101;
constexpr std::uint16_t ITT_CAMERA = 0x0201;
constexpr std::uint16_t ITT_MEDIA_TRANSPORT_INPUT = 0x0202;
constexpr std::uint16_t OTT_MEDIA_TRANSPORT_OUTPUT = 0x0302;

// KSNODETYPE_VIDEO_STREAMING ... _OUTPUT_MTT differ only in Data1: DFF229E1 to DFF229E8.
Guid VideoNodeType(std::uint32_t data1) { return {data1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}}; }
constexpr std::uint32_t STREAMING = 0xDFF229E1, INPUT_TERMINAL = 0xDFF229E2, OUTPUT_TERMINAL = 0xDFF229E3,
                        SELECTOR = 0xDFF229E4, PROCESSING = 0xDFF229E5, CAMERA_TERMINAL = 0xDFF229E6,
                        INPUT_MTT = 0xDFF229E7, OUTPUT_MTT = 0xDFF229E8;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// One class-specific VideoControl descriptor d of length n (n >= 3 checked by the caller).
// Returns false when its fields do not fit in n.
bool ReadEntity(const std::uint8_t* d, std::size_t n, std::vector<Entity>* entities) {
  Entity e{d[2], 0, 0, {}};
  switch (e.subtype) {
    case VC_INPUT_TERMINAL:   // bTerminalID 3, wTerminalType 4, bAssocTerminal 6, iTerminal 7
      if (n < 8) return false;
      e.id = d[3];
      e.terminalType = Le16(d + 4);
      break;
    case VC_OUTPUT_TERMINAL:  // ... bSourceID 7, iTerminal 8
      if (n < 9) return false;
      e.id = d[3];
      e.terminalType = Le16(d + 4);
      break;
    case VC_SELECTOR_UNIT: {  // bUnitID 3, bNrInPins p 4, baSourceID 5.., iSelector 5+p
      if (n < 6 || n < 6u + d[4]) return false;
      e.id = d[3];
      break;
    }
    case VC_PROCESSING_UNIT:  // bUnitID 3, bSourceID 4, wMaxMultiplier 5, bControlSize n 7, bmControls 8..
      if (n < 8 || n < 9u + d[7]) return false;
      e.id = d[3];
      break;
    case VC_EXTENSION_UNIT: {  // bUnitID 3, guid 4..19, bNumControls 20, bNrInPins p 21, baSourceID 22..,
                               // bControlSize c 22+p, bmControls 23+p.., iExtension 23+p+c
      if (n < 24) return false;
      std::size_t p = d[21];
      if (n < 23 + p) return false;
      std::size_t c = d[22 + p];
      if (n < 24 + p + c) return false;
      e.id = d[3];
      e.guid = GuidAt(d + 4);
      break;
    }
    case VC_ENCODING_UNIT:  // bUnitID 3, bSourceID 4, iEncoding 5, bControlSize 6 ...
      if (n < 7) return false;
      e.id = d[3];
      break;
    default:  // the header and subtypes that are no entity
      return true;
  }
  entities->push_back(e);
  return true;
}

}  // namespace

bool ParseVideoControl(const std::uint8_t* bytes, std::size_t size, int configuration, int interfaceNumber,
                       std::vector<Entity>* entities) {
  entities->clear();
  bool active = false, inside = false, found = false;
  for (std::size_t at = 0; at < size;) {
    std::size_t left = size - at;
    if (left < 2) break;  // a trailing byte is no descriptor; the kernel ignores it as well
    const std::uint8_t* d = bytes + at;
    std::size_t n = d[0];
    if (n < 2 || n > left) {
      entities->clear();
      return false;
    }
    if (d[1] == DT_CONFIGURATION) {
      if (n < 9) {
        entities->clear();
        return false;
      }
      active = d[5] == configuration;  // bConfigurationValue
      inside = false;
    } else if (d[1] == DT_INTERFACE) {
      if (n < 9) {
        entities->clear();
        return false;
      }
      inside = active && !found && d[2] == interfaceNumber && d[3] == 0 && d[5] == CC_VIDEO && d[6] == SC_VIDEOCONTROL;
      found = found || inside;  // the walk goes on to the end, so that a broken tail is seen
    } else if (inside && d[1] == DT_CS_INTERFACE) {
      if (n < 3 || !ReadEntity(d, n, entities)) {
        entities->clear();
        return false;
      }
    }
    at += n;
  }
  if (!found) entities->clear();
  return found;
}

Guid NodeTypeOf(const Entity& e) {
  switch (e.subtype) {
    case VC_INPUT_TERMINAL:
      if (e.terminalType == ITT_CAMERA) return VideoNodeType(CAMERA_TERMINAL);
      if (e.terminalType == ITT_MEDIA_TRANSPORT_INPUT) return VideoNodeType(INPUT_MTT);
      return VideoNodeType(e.terminalType == TT_STREAMING ? STREAMING : INPUT_TERMINAL);
    case VC_OUTPUT_TERMINAL:
      if (e.terminalType == OTT_MEDIA_TRANSPORT_OUTPUT) return VideoNodeType(OUTPUT_MTT);
      return VideoNodeType(e.terminalType == TT_STREAMING ? STREAMING : OUTPUT_TERMINAL);
    case VC_SELECTOR_UNIT:
      return VideoNodeType(SELECTOR);
    case VC_EXTENSION_UNIT:
      return KSNODETYPE_DEV_SPECIFIC;
    default:  // processing and encoding units: the encoding unit has no node type of its own
      return VideoNodeType(PROCESSING);
  }
}

}  // namespace platform::linux_uvc
