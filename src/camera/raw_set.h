// XuRawSet: a SET of any extension-unit control with the caller's bytes, as they stand.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace hl {

// The status of the request (after the learning rule's repeat, if any): 0 for success.
// HR_POINTER with nothing sent and nothing learned when no control interface reference is
// current. The attached flag is not looked at.
platform::Hresult XuRawSet(std::int32_t selector, std::int32_t length, std::uint8_t* bytes);

}  // namespace hl
