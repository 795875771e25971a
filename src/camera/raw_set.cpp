// XuRawSet over the transport's header and learning rule, without a private copy of the bytes.
#include "camera/raw_set.h"

#include "xu/attach_state.h"
#include "xu/transport.h"

namespace hl {

platform::Hresult XuRawSet(std::int32_t selector, std::int32_t length, std::uint8_t* bytes) {
  std::uint8_t header[KSP_NODE_SIZE];
  BuildNodeHeader(header, static_cast<std::uint32_t>(selector), XU_FLAGS_SET);
  if (AttachState.pIKsControl == nullptr) return platform::HR_POINTER;
  std::uint32_t count = 0;
  return SendLearning(header, bytes, static_cast<std::uint32_t>(length), &count);
}

}  // namespace hl
