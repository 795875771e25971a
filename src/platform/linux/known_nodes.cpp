// The names and topologies kept per node registration: a plain constant-initialised table, so
// that exit destroys nothing; guarded by the library's lock, as every backend call is.
#include "platform/linux/known_nodes.h"

#include <algorithm>

namespace platform::linux_uvc {
namespace {

struct KnownNode {
  NodeIdentity identity;
  bool hasTopology, hasName;
  DeviceKey device;
  std::uint8_t count;
  Entity entities[32];
  std::uint16_t nameLength;
  char name[384];  // USB allows 126 UTF-16 units: at most 378 bytes of UTF-8
};
constinit KnownNode gKnown[16] = {};
constinit unsigned gNext = 0;  // the row the next new node takes

bool Same(const NodeIdentity& a, const NodeIdentity& b) {
  return a.link != 0 && a.rdev == b.rdev && a.link == b.link && a.changed == b.changed;
}

// The row for the registration: the one kept for it, else the node's row of an older
// registration, else the next one in turn, emptied.
KnownNode* RowFor(const NodeIdentity& identity) {
  KnownNode* row = nullptr;
  for (KnownNode& known : gKnown) {
    if (Same(known.identity, identity)) return &known;
    if (known.identity.rdev == identity.rdev) row = &known;
  }
  if (row == nullptr) row = &gKnown[gNext++ % std::size(gKnown)];
  *row = KnownNode{};
  row->identity = identity;
  return row;
}

const KnownNode* Find(const NodeIdentity& identity) {
  for (const KnownNode& known : gKnown)
    if (Same(known.identity, identity)) return &known;
  return nullptr;
}

}  // namespace

bool RecallNode(const NodeIdentity& identity, Camera* camera) {
  const KnownNode* known = Find(identity);
  if (known == nullptr || !known->hasTopology) return false;
  camera->entities.assign(known->entities, known->entities + known->count);
  camera->device = known->device;
  return true;
}

void RememberNode(const NodeIdentity& identity, const Camera& camera) {
  if (identity.link == 0 || camera.entities.size() > std::size(gKnown[0].entities)) return;
  KnownNode* row = RowFor(identity);
  row->hasTopology = true;
  row->device = camera.device;
  row->count = static_cast<std::uint8_t>(camera.entities.size());
  std::copy(camera.entities.begin(), camera.entities.end(), row->entities);
}

bool RecallName(const NodeIdentity& identity, std::string* product) {
  const KnownNode* known = Find(identity);
  if (known == nullptr || !known->hasName) return false;
  product->assign(known->name, known->nameLength);
  return true;
}

void RememberName(const NodeIdentity& identity, const std::string& product) {
  if (identity.link == 0 || product.size() > sizeof gKnown[0].name) return;
  KnownNode* row = RowFor(identity);
  row->hasName = true;
  row->nameLength = static_cast<std::uint16_t>(product.size());
  std::copy(product.begin(), product.end(), row->name);
}

}  // namespace platform::linux_uvc
