// The emulated cameras' USB descriptors: one UVC 1.1 camera with a VideoControl interface whose
// entities differ by layout, and one streaming interface with one YUY2 format and frame on a
// bulk endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vm {

enum class Layout {
  Bridge,      // camera terminal 1 -> bridge unit 2 (primary set) -> output terminal 3
  Alternate,   // the same with the bridge unit answering the alternate set
  Plain,       // camera terminal 1 -> processing unit 2 -> output terminal 3, no extension unit
  TwoUnits,    // terminal 1 -> other unit 5 -> bridge unit 2 -> terminal 3: the other comes first
  SideBranch,  // terminal 1 -> processing unit 4 -> terminal 3, then bridge unit 2 fed by 1 off the chain
  Malformed,   // Bridge, its extension unit's bLength two bytes short of its fields
};

struct Unit {
  std::uint8_t id;
  platform::Guid guid;
  bool bridge;  // answers with the bridge model; another unit stalls every request
};

constexpr std::uint8_t kVideoControlInterface = 0;  // unless a camera is told another

// The one frame the streaming interface offers: small, so that a guest without KVM keeps up.
constexpr std::uint16_t kFrameWidth = 160, kFrameHeight = 120;
constexpr std::uint32_t kFrameBytes = kFrameWidth * kFrameHeight * 2;  // YUY2: 2 bytes a pixel
constexpr std::uint32_t kFrameInterval = 333333;                     // 100 ns units: 30 a second
constexpr std::uint8_t kStreamingEndpoint = 0x81;                   // bulk IN
constexpr std::uint16_t kBulkPacketSize = 512;                      // high speed

// Parses "bridge", "alternate", ...; false for an unknown name.
bool LayoutFromName(const std::string& name, Layout* layout);

std::vector<std::uint8_t> DeviceDescriptor(bool hasProduct);
// The VideoControl interface is number videoControl, its streaming interface the next one with
// `formats` formats of one frame each (a real camera's set of several KiB has many); `extraUnits`
// processing units follow the layout's entities, for a topology of many nodes.
std::vector<std::uint8_t> ConfigurationDescriptor(Layout layout, std::uint8_t videoControl = kVideoControlInterface,
                                                  unsigned formats = 1, unsigned extraUnits = 0);
std::vector<Unit> ExtensionUnits(Layout layout);

}  // namespace vm
