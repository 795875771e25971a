// The topologies that binds have read, kept while the node they were read for stays registered,
// so that an enumeration does not walk sysfs again for a camera that has not changed.
#pragma once

#include <cstdint>

#include "platform/linux/xu_request.h"

namespace platform::linux_uvc {

// One registration of a capture node: its device number and the inode and change time of its
// /sys/dev/char/MAJOR:MINOR link, which a new registration (a replug) makes anew. A link seen
// with another time is only a miss: the topology is read again.
struct NodeIdentity {
  std::uint64_t rdev = 0;
  std::uint64_t link = 0;  // 0: unknown
  std::int64_t changed = 0;  // ns
};

// The opened node's identity; false when sysfs does not show it.
bool IdentifyNode(int fd, NodeIdentity* identity);

// The topology and device kept for that registration into camera; false when none is kept.
// Throws std::bad_alloc as a vector's copy does.
bool RecallNode(const NodeIdentity& identity, Camera* camera);
// Keeps camera's topology and device for the registration (not when it has too many entities).
void RememberNode(const NodeIdentity& identity, const Camera& camera);

}  // namespace platform::linux_uvc
