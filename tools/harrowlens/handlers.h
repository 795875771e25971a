// The handlers of the command table: each checks its command's words into the command's own
// values and binds them to its handler (command_table.h, Action).
#pragma once

#include "command_table.h"

namespace harrowlens {

Action PrepareList(const Words& words);
Action PrepareSnap(const Words& words);
Action PrepareGpio(const Words& words);
Action PrepareGpio9(const Words& words);
extern const std::vector<const char*> kGpio9Levels;
Action PrepareAutofocus(const Words& words);
extern const std::vector<const char*> kAutofocusModes;
Action PrepareWatch(const Words& words);
Action PrepareRegRead(const Words& words);
Action PrepareRegWrite(const Words& words);

// The bridge diagnostics.
Action PrepareInfo(const Words& words);
Action PrepareSensorRead(const Words& words);
Action PrepareSensorWrite(const Words& words);
Action PrepareEepromRead(const Words& words);
Action PrepareEepromDump(const Words& words);
Action PrepareEepromWrite(const Words& words);
Action PrepareSerialRead(const Words& words);
Action PrepareSerialWrite(const Words& words);
Action PrepareChannelRead(const Words& words);
Action PrepareChannelWrite(const Words& words);
Action PrepareBlockWrite(const Words& words);

}  // namespace harrowlens
