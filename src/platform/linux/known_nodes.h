// The names and topologies read for capture nodes, kept while the node they were read for stays
// registered, so that an enumeration does not walk sysfs again for a camera that has not changed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/nodes.h"
#include "platform/linux/xu_request.h"

namespace platform::linux_uvc {

// The topology and device kept for that registration into camera; false when none is kept.
// Throws std::bad_alloc as a vector's copy does.
bool RecallNode(const NodeIdentity& identity, Camera* camera);
// Keeps camera's topology and device for the registration (not when it has too many entities).
void RememberNode(const NodeIdentity& identity, const Camera& camera);

// The product string kept for that registration (empty: it has none); false when none is kept.
// Throws std::bad_alloc as a string's assignment does.
bool RecallName(const NodeIdentity& identity, std::string* product);
void RememberName(const NodeIdentity& identity, const std::string& product);

}  // namespace platform::linux_uvc
