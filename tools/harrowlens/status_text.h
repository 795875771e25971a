// A platform status as the tool's lines show it, from the one table of status names.
#pragma once

#include <string>

#include "platform/platform.h"
#include "wire.h"

namespace harrowlens {

// Statuses that the tool's reasons and scenarios name and the platform table does not
// (platform.h has HR_ERROR_SEM_TIMEOUT).
constexpr platform::Hresult HR_ACCESSDENIED = platform::HresultFromWin32(5);  // E_ACCESSDENIED
constexpr platform::Hresult HR_ERROR_BUSY = platform::HresultFromWin32(170);

// "S_OK (0x00000000)", "ERROR_MORE_DATA (0x800700EA)"; with errno: "ETIMEDOUT, as ERROR_SEM_TIMEOUT (0x80070079)".
std::string StatusText(platform::Hresult status, int error = 0);
// "the camera is not connected (ERROR_DEVICE_NOT_CONNECTED 0x8007048F)".
std::string FailureWords(const Failure& failure);

}  // namespace harrowlens
