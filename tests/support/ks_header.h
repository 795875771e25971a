// A KSP_NODE request header as the library sends it, built by the one codec.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/node_header.h"

namespace hltest {

inline std::vector<std::uint8_t> KsHeader(const platform::Guid& set, std::uint32_t id, std::uint32_t flags,
                                          std::uint32_t node) {
  std::uint8_t bytes[platform::KSP_NODE_SIZE];
  platform::EncodeNodeHeader({.set = set, .id = id, .flags = flags, .nodeId = node}, bytes);
  return {bytes, bytes + sizeof bytes};
}

// The set as its 16 bytes in memory order.
inline std::vector<std::uint8_t> KsHeader(const std::uint8_t (&set)[16], std::uint32_t id, std::uint32_t flags,
                                          std::uint32_t node) {
  return KsHeader(platform::GuidAt(set), id, flags, node);
}

}  // namespace hltest
