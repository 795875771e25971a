// The topologies kept per node registration: a plain constant-initialised table, so that exit
// destroys nothing; guarded by the library's lock, as every backend call is.
#include "platform/linux/known_nodes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform::linux_uvc {
namespace {

struct KnownNode {
  NodeIdentity identity;
  DeviceKey device;
  std::uint8_t count;
  Entity entities[32];
};
constinit KnownNode gKnown[16] = {};
constinit unsigned gNext = 0;  // the row the next new node takes

bool Same(const NodeIdentity& a, const NodeIdentity& b) {
  return a.link != 0 && a.rdev == b.rdev && a.link == b.link && a.changed == b.changed;
}

}  // namespace

bool IdentifyNode(int fd, NodeIdentity* identity) {
  struct stat node {};
  if (::fstat(fd, &node) != 0) return false;
  struct stat link {};
  if (!SysDevCharStat(node.st_rdev, &link)) return false;
  *identity = NodeIdentity{static_cast<std::uint64_t>(node.st_rdev), static_cast<std::uint64_t>(link.st_ino),
                           static_cast<std::int64_t>(link.st_ctim.tv_sec) * 1000000000 + link.st_ctim.tv_nsec};
  return identity->link != 0;
}

bool RecallNode(const NodeIdentity& identity, Camera* camera) {
  for (const KnownNode& known : gKnown)
    if (Same(known.identity, identity)) {
      camera->entities.assign(known.entities, known.entities + known.count);
      camera->device = known.device;
      return true;
    }
  return false;
}

void RememberNode(const NodeIdentity& identity, const Camera& camera) {
  if (identity.link == 0 || camera.entities.size() > std::size(gKnown[0].entities)) return;
  KnownNode* row = nullptr;
  for (KnownNode& known : gKnown)
    if (known.identity.rdev == identity.rdev) row = &known;  // that node's older registration
  if (row == nullptr) row = &gKnown[gNext++ % std::size(gKnown)];
  row->identity = identity;
  row->device = camera.device;
  row->count = static_cast<std::uint8_t>(camera.entities.size());
  std::copy(camera.entities.begin(), camera.entities.end(), row->entities);
}

}  // namespace platform::linux_uvc
