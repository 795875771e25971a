// A KSP_NODE request header as the library sends it: the property set's 16 bytes, then the
// property id (the selector), the flags, the node id and a reserved 0, each little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace hltest {

inline std::vector<std::uint8_t> KsHeader(const std::uint8_t (&set)[16], std::uint32_t id, std::uint32_t flags,
                                          std::uint32_t node) {
  std::vector<std::uint8_t> h(32);
  std::memcpy(h.data(), set, 16);
  for (int i = 0; i < 4; ++i) {
    h[16 + i] = static_cast<std::uint8_t>(id >> (8 * i));
    h[20 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
    h[24 + i] = static_cast<std::uint8_t>(node >> (8 * i));
  }
  return h;
}

inline std::vector<std::uint8_t> KsHeader(const platform::Guid& set, std::uint32_t id, std::uint32_t flags,
                                          std::uint32_t node) {
  std::uint8_t bytes[16];
  std::memcpy(bytes, &set, 16);
  return KsHeader(bytes, id, flags, node);
}

}  // namespace hltest
