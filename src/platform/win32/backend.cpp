// Placeholder until the COM backend lands.
#include "platform/platform.h"
namespace platform {
namespace {
const Table kTable{};
}
const Table& NativeTable() { return kTable; }
}  // namespace platform
