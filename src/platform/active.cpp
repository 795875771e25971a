// The process-wide choice of platform table.
#include "platform/platform.h"

namespace platform {
namespace {
const Table* gActive = nullptr;
}

const Table& Active() { return gActive != nullptr ? *gActive : NativeTable(); }

void SetActive(const Table* table) { gActive = table; }

}  // namespace platform
