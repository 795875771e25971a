// The extension-unit transport: property requests to the attached device's extension unit,
// and the rule by which a device's property set is learned.
//
// Acts on AttachState (xu/attach_state.h), the process-wide record of the current camera, and
// on no argument: every request goes through AttachState.pIKsControl to node AttachState.nodeId,
// in the set that AttachState.xuVariant names, and the learning rule writes xuVariant. Which
// camera that is depends on who wrote the record last: the enumeration re-points it at each
// device before probing it, AttachUVCDeviceByIndex at a listed one, DetachUVCDeviceALL clears
// attached (which XuSet and XuGet check and XuQueryLength does not). Inside a hold that another
// program refused (xu/camera_hold.h) every request fails as a camera that did not answer,
// without reaching the platform; XuGet holds the camera for its length query and its read.
#pragma once

#include <cstdint>

#include "platform/node_header.h"
#include "platform/platform.h"

namespace hl {

// Extension-unit control selectors.
constexpr std::uint32_t XU_CTRL_REG_ACCESS = 4;
constexpr std::uint32_t XU_CTRL_SERIAL_MEM = 5;
constexpr std::uint32_t XU_CTRL_CHANNEL = 8;
constexpr std::uint32_t XU_CTRL_BLOCK = 24;
// Controls without a name of their own: 7 is read only, 23 carries the short-block data.
constexpr std::uint32_t XU_CTRL_7 = 7;
constexpr std::uint32_t XU_CTRL_23 = 23;

// The two property sets a device may answer to.
extern const platform::Guid XU_SET_PRIMARY;
extern const platform::Guid XU_SET_ALTERNATE;

// The flags of every request: a GET or a SET, addressed to the extension unit's topology node.
constexpr std::uint32_t XU_FLAGS_GET = platform::KSPROPERTY_TYPE_GET | platform::KSPROPERTY_TYPE_TOPOLOGY;
constexpr std::uint32_t XU_FLAGS_SET = platform::KSPROPERTY_TYPE_SET | platform::KSPROPERTY_TYPE_TOPOLOGY;
static_assert(XU_FLAGS_GET == 0x10000001 && XU_FLAGS_SET == 0x10000002);
using platform::KSP_NODE_SIZE;

// A UVC control's length is a 16-bit quantity; a longer reported length cannot be a control.
constexpr std::uint32_t XU_MAX_CONTROL_LENGTH = 0xFFFF;

// Builds the KSP_NODE of a request to the attached unit: set (from xuVariant), Id, Flags, NodeId.
void BuildNodeHeader(std::uint8_t (&header)[KSP_NODE_SIZE], std::uint32_t selector, std::uint32_t flags);

// Sends a request through pIKsControl, then applies the learning rule once while xuVariant is
// unlearned: ERROR_SET_NOT_FOUND repeats it with the alternate set. Returns the final status.
platform::Hresult SendLearning(std::uint8_t (&header)[KSP_NODE_SIZE], void* data, std::uint32_t length,
                               std::uint32_t* count);

// Writes one control; 1 when the final status is not negative, 0 otherwise or when detached.
int XuSet(std::uint32_t selector, const std::uint8_t* data, std::uint32_t length);
// Reads one control of at most 4 bytes into buffer; 1 with *length = bytes delivered, or 0 with
// neither written.
int XuGet(std::uint32_t selector, std::uint8_t* buffer, std::uint32_t* length);
// Asks a control's length: E_POINTER for a null length, else 1 with the length (0 unless the
// device answered ERROR_MORE_DATA).
int XuQueryLength(std::uint32_t selector, std::uint32_t* length);

}  // namespace hl
