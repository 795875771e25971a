// Placeholder until the log lands.
#include "log/log.h"

namespace hl {
void LOG_Init(const char*) {}
void LOG_UNInit() {}
void LogMessage(LogLevel, const char*, const char*, std::int32_t, const char*, ...) {}
void LogSetLevel(std::uint16_t) {}
void ResetLogForTesting() {}
}  // namespace hl
