// The bridge diagnostics: the library's internal operations that no export calls (the sensor
// behind the I2C master and its identity probes, the serial memory of control 5, the second
// serial engine, the channel registers of control 8, control 7 and the block write), each as a
// command on the attached camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"

namespace harrowlens {

// What a diagnostic command's words became once checked.
struct DiagnosticArgs {
  std::uint32_t address = 0;   // sensor, eeprom, serial, block: the first address
  std::uint32_t count = 1;     // sensor read, eeprom read: how many bytes
  std::uint32_t value = 0;     // sensor write (16 bits), serial write, channel write
  std::uint8_t device = 0;     // serial: the device byte
  std::uint8_t channel = 0;    // channel read: register number 1 to 3; channel write: the command
  std::uint8_t p1 = 0, p2 = 0; // channel
  std::vector<std::uint8_t> bytes;  // eeprom write, block write
  std::string file;            // eeprom dump
  bool setup = false;          // block write: the long-block setup adds 0x810E := 0x04
};

// The words a diagnostic command line gave, as typed.
struct DiagnosticWords {
  std::string address, count, value, device, channel, p1, p2, file, size;
  std::vector<std::string> bytes;
  bool setup = false;
};

// The commands this file offers, as typed ("sensor read").
bool IsDiagnostic(const std::string& command);
// Whether the command changes something beyond a bridge register, so that it is confirmed first.
bool WritesTheCamera(const std::string& command);

// Checks the words of command into args. number is the tool's parser of numbers, which throws
// its usage error; a range that numbers alone cannot check is reported through fail.
using NumberParser = std::uint32_t (*)(const std::string& what, const std::string& text, std::uint32_t min,
                                       std::uint32_t max, bool hexRange);
void CheckDiagnostic(const std::string& command, const DiagnosticWords& words, DiagnosticArgs& args,
                     NumberParser number, void (*fail)(const std::string& message));

// Asks on the terminal before a command that writes the camera; -1 to go on, else the exit code.
// Without a terminal on standard input it goes on only with --yes.
int Confirm(const Options& options);

// Runs the command on the attached camera; the exit code.
int RunDiagnostic(const Options& options, Report& report);

}  // namespace harrowlens
