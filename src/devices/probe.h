// The probe of one video-capture device: its name, its interfaces, its extension-unit node and
// one bridge register read through that node.
#pragma once

#include <string>

#include "devices/devices.h"
#include "platform/platform.h"

namespace hl {

// 0 when the device answered (record filled but for enumIndex, xuVariant and nodeId); 1 when
// binding, the interfaces or the register read failed; the name read's negative status when
// the name could not be read.
platform::Hresult GetQuorvexUVCControl(platform::Object* moniker, DevRecord& record);
// The "FriendlyName" of the device; returns the read's status, or the binding's on its failure.
platform::Hresult ReadFriendlyName(platform::Object* moniker, std::u16string& name);
// Obtains record.control and the topology and finds the extension node into AttachState.nodeId.
// Negative on failure (record.control left null, the control released), else FindExtensionNode's status.
platform::Hresult InitControlForDeviceEx(platform::Object* filter, DevRecord& record);

}  // namespace hl
