// Enumeration and probing: GetQRXUVCDevCount and the probe of each video-capture device.
#pragma once

namespace hl {
int GetQRXUVCDevCount();
}  // namespace hl
