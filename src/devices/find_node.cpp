// FindExtensionNode: the first topology node whose type matches, or the node count when none does.
#include "devices/devices.h"

#include "log/log.h"

namespace hl {

using platform::Hresult;

Hresult FindExtensionNode(platform::Object* topology, platform::Guid nodeType, std::uint32_t* nodeId) {
  const platform::Table& p = platform::Active();
  std::uint32_t count = 0;
  Hresult status = p.numNodes(topology, &count);
  if (platform::Failed(status)) {
    LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "get_NumNodes   fails");
    return status;
  }
  for (std::uint32_t node = 0; node < count; ++node) {
    platform::Guid type{};
    // A node whose type cannot be read is passed over.
    if (!platform::Failed(p.nodeType(topology, node, &type)) && type == nodeType) {
      *nodeId = node;
      return status;
    }
  }
  // Not a failure: the caller addresses the node one past the last.
  LogMessage(LOG_LEVEL_DEBUG, __FILE__, __func__, __LINE__, "GUID   fails");
  *nodeId = count;
  return status;
}

}  // namespace hl
