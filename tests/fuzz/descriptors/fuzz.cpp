// libFuzzer target for the descriptor parser: the first byte names the VideoControl interface,
// the second the active configuration, the rest is the descriptor set.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // A copy of exactly the set, so that the sanitizer sees a read past its end.
  std::vector<std::uint8_t> set(data + 2, data + size);
  std::vector<platform::linux_uvc::Entity> entities;
  if (platform::linux_uvc::ParseVideoControl(set.data(), set.size(), data[1], data[0], &entities))
    for (const auto& entity : entities) (void)platform::linux_uvc::NodeTypeOf(entity);
  return 0;
}
