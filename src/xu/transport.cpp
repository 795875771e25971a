// The extension-unit transport: XuSet, XuGet and XuQueryLength over KsProperty, and the
// process-wide AttachState that steers them.
#include "xu/transport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "xu/attach_state.h"
#include "xu/camera_hold.h"

namespace hl {

using platform::Hresult;

AttachStateRecord AttachState;

#if defined(HARROWLENSIO_TESTING)
void ResetAttachStateForTesting() { AttachState = AttachStateRecord{}; }
#endif

const platform::Guid XU_SET_PRIMARY = {0xA917C75D, 0x4119, 0x11DA, {0xAE, 0x0E, 0x00, 0x0D, 0x56, 0xAC, 0x7B, 0x4C}};
const platform::Guid XU_SET_ALTERNATE = {0xBBAEDEE3, 0xECC2, 0x424D, {0x80, 0x2C, 0x72, 0xF2, 0xEB, 0x3D, 0xFB, 0x57}};

namespace {

Hresult Send(std::uint8_t (&header)[KSP_NODE_SIZE], void* data, std::uint32_t length, std::uint32_t* count) {
  if (AttachState.pIKsControl == nullptr) return platform::HR_POINTER;
  // Another program kept the camera: it answers as a camera that did not answer in time.
  if (CameraHoldState.refused) {
    if (count != nullptr) *count = 0;
    return platform::HR_ERROR_SEM_TIMEOUT;
  }
  return platform::Active().ksProperty(AttachState.pIKsControl, header, KSP_NODE_SIZE, data, length, count);
}

// The longest control the bridge has (control 24 on a long-block unit) fits in a block on the
// stack, so a call reaches the heap only for a length no control of the bridge reports.
constexpr std::uint32_t kStackBlockLength = 36;

// A zeroed block that the operation owns: data is null when it cannot be had.
struct Block {
  std::uint8_t onStack[kStackBlockLength] = {};
  std::unique_ptr<std::uint8_t[]> onHeap;
  std::uint8_t* data = nullptr;
};

void NewBlock(Block& block, std::uint32_t length) {
  if (length > XU_MAX_CONTROL_LENGTH) return;
  if (length <= kStackBlockLength) {
    block.data = block.onStack;
    return;
  }
  block.onHeap.reset(new (std::nothrow) std::uint8_t[length]());
  block.data = block.onHeap.get();
}

}  // namespace

void BuildNodeHeader(std::uint8_t (&header)[KSP_NODE_SIZE], std::uint32_t selector, std::uint32_t flags) {
  const platform::Guid& set = AttachState.xuVariant == XU_VARIANT_ALTERNATE ? XU_SET_ALTERNATE : XU_SET_PRIMARY;
  platform::EncodeNodeHeader({.set = set, .id = selector, .flags = flags, .nodeId = AttachState.nodeId}, header);
}

Hresult SendLearning(std::uint8_t (&header)[KSP_NODE_SIZE], void* data, std::uint32_t length, std::uint32_t* count) {
  Hresult status = Send(header, data, length, count);
  if (AttachState.xuVariant >= 0) return status;
  if (status != platform::HR_ERROR_SET_NOT_FOUND) {
    AttachState.xuVariant = XU_VARIANT_PRIMARY;
    return status;
  }
  platform::PutGuid(header, XU_SET_ALTERNATE);
  status = Send(header, data, length, count);
  if (status != platform::HR_ERROR_SET_NOT_FOUND) AttachState.xuVariant = XU_VARIANT_ALTERNATE;
  return status;
}

int XuSet(std::uint32_t selector, const std::uint8_t* data, std::uint32_t length) {
  if (AttachState.attached == 0) return 0;
  Block block;
  NewBlock(block, length);
  if (block.data == nullptr) return 0;
  if (length > 0) std::memcpy(block.data, data, length);
  std::uint8_t header[KSP_NODE_SIZE];
  BuildNodeHeader(header, selector, XU_FLAGS_SET);
  std::uint32_t count = 0;
  return SendLearning(header, block.data, length, &count) >= 0 ? 1 : 0;
}

int XuGet(std::uint32_t selector, std::uint8_t* buffer, std::uint32_t* length) {
  if (AttachState.attached == 0) {
    std::fputs("Can not fine device !\n", stdout);
    return 0;
  }
  // The length query and the read are one operation.
  CameraHold hold;
  std::uint8_t header[KSP_NODE_SIZE];
  BuildNodeHeader(header, selector, XU_FLAGS_GET);
  std::uint32_t count = 0;
  Hresult status = SendLearning(header, nullptr, 0, &count);
  // While both sets refuse, the read still goes out with the count that the query left.
  if (AttachState.xuVariant >= 0 && status != platform::HR_ERROR_MORE_DATA) return 0;

  std::uint32_t blockLength = count;
  Block block;
  NewBlock(block, blockLength);
  if (block.data == nullptr) return 0;
  BuildNodeHeader(header, selector, XU_FLAGS_GET);
  status = Send(header, block.data, blockLength, &count);
  if (status < 0) return 0;
  if (count > 4) {
    std::fputs("Buffer Size is too small !\n", stdout);
    return 0;
  }
  // A device may report more bytes than the block it was given holds.
  std::uint32_t delivered = count < blockLength ? count : blockLength;
  std::memcpy(buffer, block.data, delivered);
  *length = delivered;
  return 1;
}

int XuQueryLength(std::uint32_t selector, std::uint32_t* length) {
  if (length == nullptr) return platform::HR_POINTER;
  *length = 0;
  std::uint8_t header[KSP_NODE_SIZE];
  BuildNodeHeader(header, selector, XU_FLAGS_GET);
  std::uint32_t count = 0;
  if (SendLearning(header, nullptr, 0, &count) == platform::HR_ERROR_MORE_DATA) *length = count;
  return 1;
}

}  // namespace hl
