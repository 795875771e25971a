// What the bridge diagnostics share: the library's internal operations that no export calls
// (bridge_info.cpp: chip and sensor ids, control 7, the sensor's registers; eeprom.cpp: the
// serial memory and the block write; serial_channel.cpp: the second serial engine and the
// channel registers), byte lists in text and JSON, and the confirmation of a command that writes
// the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"

namespace harrowlens {

// Whether stream is a terminal (on Windows: a console) that a person reads or types at.
bool IsTerminal(std::FILE* stream);

// "0x56 0x40".
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);
nlohmann::ordered_json ByteArray(const std::uint8_t* bytes, std::size_t count);

// Before a command that writes what writes names (a table row's "writes"): asks on the terminal,
// or, when standard input is not one, goes on only with --yes. -1 to go on, else the exit code.
int Confirm(const Options& options, const char* writes);

}  // namespace harrowlens
