// The tool's commands over the eleven exports: each enumerates, attaches the chosen camera and
// acts, as a host does.
#pragma once

#include <cstdint>
#include <string>

namespace harrowlens {

struct DiagnosticArgs;  // diagnostics.h

struct Options {
  std::string command;   // list, snap, gpio, gpio9, af, watch, reg read, reg write
  std::string scenario;  // --sim: a scenario name; empty: the native backend
  bool trace = false;
  bool json = false;
  std::string logPath;
  std::uint32_t camera = 0;
  bool high = false;          // gpio9
  int afMode = 0;             // af: 1 single, 2 continuous, 0 trigger
  std::uint32_t intervalMs = 100;
  std::uint32_t count = 0;    // watch: 0 runs until interrupted
  std::uint16_t address = 0;  // reg
  std::uint8_t value = 0;     // reg write
  bool yes = false;           // --yes: a command that writes the camera asks no confirmation
  const DiagnosticArgs* diagnostic = nullptr;  // the diagnostic commands' checked words
};

// Runs one parsed command line; returns the exit code.
int RunCommand(const Options& options);

}  // namespace harrowlens
