// FindExtensionNode: the first topology node of a given type.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

// KSNODETYPE_DEV_SPECIFIC: a UVC extension unit.
extern const platform::Guid KSNODETYPE_DEV_SPECIFIC;

// Stores the first node of nodeType into *nodeId, or the node count when none matches
// (logging "GUID   fails"). Returns the status of the node-count query; on its failure logs
// "get_NumNodes   fails" and leaves *nodeId alone.
platform::Hresult FindExtensionNode(platform::Object* topology, platform::Guid nodeType, std::uint32_t* nodeId);

}  // namespace hl
