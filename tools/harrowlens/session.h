// One command from start to end (session.cpp), and what its enumeration showed, which list and
// the choice of a camera read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_table.h"
#include "wire.h"

namespace harrowlens {

// Runs one checked command line; returns the exit code.
int RunCommand(const Globals& globals, const Command& command, const Action& action);

// What GetQRXUVCDevCount answered.
int EnumeratedCount();
// A listed camera's name through the export, plain or with its PortID decoration.
std::string FriendlyName(unsigned index, bool decorated);
// What the wire saw of the listed camera at position; null when the wire and the list disagree,
// so that nothing of another device is shown as its own.
const SeenDevice* SeenOfPosition(std::uint32_t position);

// After the chosen camera was lost: enumerates afresh and finds it again by its decorated name,
// at its place among the listed cameras of that name (from 0), and attaches it; from then on
// its failures are counted from zero. Empty when it is not listed; then no camera is chosen.
std::optional<Camera> FindAgain(const std::string& decorated, unsigned place);

}  // namespace harrowlens
