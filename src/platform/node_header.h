// KSP_NODE, the 32-byte header of every extension-unit request, and its one codec: the property
// set (a GUID in its memory order), then Id (the control selector), Flags, NodeId and Reserved,
// four little-endian bytes each. Whoever builds or reads a header (the transport, the backends,
// the simulated camera, the tool's trace, the test filter) goes through these, so that the
// layout is written down once and is the same on every build.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace platform {

constexpr std::uint32_t KSP_NODE_SIZE = 32;
constexpr std::uint32_t KSP_NODE_ID = 16;
constexpr std::uint32_t KSP_NODE_FLAGS = 20;
constexpr std::uint32_t KSP_NODE_NODE_ID = 24;
constexpr std::uint32_t KSP_NODE_RESERVED = 28;
static_assert(sizeof(Guid) == KSP_NODE_ID && KSP_NODE_RESERVED + 4 == KSP_NODE_SIZE);

// The Flags bits: a request is a GET or a SET, addressed to a topology node.
constexpr std::uint32_t KSPROPERTY_TYPE_GET = 0x00000001;
constexpr std::uint32_t KSPROPERTY_TYPE_SET = 0x00000002;
constexpr std::uint32_t KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

struct NodeHeader {
  Guid set{};
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t nodeId = 0;
  std::uint32_t reserved = 0;

  bool IsGet() const { return (flags & KSPROPERTY_TYPE_GET) != 0; }
  bool IsSet() const { return (flags & KSPROPERTY_TYPE_SET) != 0; }
};

inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A GUID's 16 bytes in memory order (Data1-3 little-endian), as headers and USB descriptors carry it.
inline Guid GuidAt(const std::uint8_t* p) {
  Guid g{};
  g.data1 = GetLe32(p);
  g.data2 = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
  g.data3 = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

inline void PutGuid(std::uint8_t* p, const Guid& g) {
  PutLe32(p, g.data1);
  p[4] = static_cast<std::uint8_t>(g.data2);
  p[5] = static_cast<std::uint8_t>(g.data2 >> 8);
  p[6] = static_cast<std::uint8_t>(g.data3);
  p[7] = static_cast<std::uint8_t>(g.data3 >> 8);
  std::memcpy(p + 8, g.data4, 8);
}

inline void EncodeNodeHeader(const NodeHeader& h, std::uint8_t (&bytes)[KSP_NODE_SIZE]) {
  PutGuid(bytes, h.set);
  PutLe32(bytes + KSP_NODE_ID, h.id);
  PutLe32(bytes + KSP_NODE_FLAGS, h.flags);
  PutLe32(bytes + KSP_NODE_NODE_ID, h.nodeId);
  PutLe32(bytes + KSP_NODE_RESERVED, h.reserved);
}

// bytes holds at least KSP_NODE_SIZE bytes; the caller checks the length it was given.
inline NodeHeader DecodeNodeHeader(const std::uint8_t* bytes) {
  return NodeHeader{GuidAt(bytes), GetLe32(bytes + KSP_NODE_ID), GetLe32(bytes + KSP_NODE_FLAGS),
                    GetLe32(bytes + KSP_NODE_NODE_ID), GetLe32(bytes + KSP_NODE_RESERVED)};
}

}  // namespace platform
