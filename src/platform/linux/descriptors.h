// The VideoControl entities of one camera, read from the raw USB descriptors that sysfs shows,
// and the kernel-streaming node type each one has on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform::linux_uvc {

struct Entity {
  std::uint8_t subtype;        // VC descriptor subtype: 2 input terminal ... 7 encoding unit
  std::uint8_t id;             // bTerminalID or bUnitID
  std::uint16_t terminalType;  // wTerminalType of a terminal, else 0
  Guid guid;                   // guidExtensionCode of an extension unit, else zero
};

constexpr std::uint8_t VC_INPUT_TERMINAL = 0x02;
constexpr std::uint8_t VC_OUTPUT_TERMINAL = 0x03;
constexpr std::uint8_t VC_SELECTOR_UNIT = 0x04;
constexpr std::uint8_t VC_PROCESSING_UNIT = 0x05;
constexpr std::uint8_t VC_EXTENSION_UNIT = 0x06;
constexpr std::uint8_t VC_ENCODING_UNIT = 0x07;

// The entities of VideoControl interface `interfaceNumber` (alternate setting 0) of the
// configuration whose bConfigurationValue is `configuration` (the active one), in descriptor
// order. Every descriptor's length and every offset is checked against `size`, to the end of the
// set: a malformed or truncated set, or one without that interface, gives false and no entities.
bool ParseVideoControl(const std::uint8_t* bytes, std::size_t size, int configuration, int interfaceNumber,
                       std::vector<Entity>* entities);

// KSNODETYPE_DEV_SPECIFIC for an extension unit; the documented video node types for the rest.
Guid NodeTypeOf(const Entity& entity);

}  // namespace platform::linux_uvc
