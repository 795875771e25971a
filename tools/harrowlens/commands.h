// The tool's command line once parsed, and the camera a command acts on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harrowlens {

struct Options {
  std::string command;   // the command path as typed: "list", "reg read"
  std::string scenario;  // --sim: a scenario name; empty: the native backend
  bool trace = false;
  bool json = false;
  std::optional<std::string> logPath;  // --log, as given (may be empty, which is refused)
  std::string camera;                  // --camera: a position, a name or part of one, a node; empty: 0
  std::map<std::string, std::string> words;  // each argument's words, by the name the table gives it

  // What the commands' checks made of the words.
  bool high = false;          // gpio9
  int afMode = 0;             // af: 1 single, 2 continuous, 0 trigger
  std::uint32_t intervalMs = 100;
  std::uint32_t count = 0;    // watch: 0 runs until interrupted
  bool exitOnLoss = false;    // watch: a failed request ends it (exit 1) instead of waiting for the camera
  std::uint16_t address = 0;  // reg
  std::uint8_t value = 0;     // reg write
  bool yes = false;           // --yes: a command that writes the camera asks no confirmation
  std::map<std::string, std::vector<std::string>> lists;  // the words of an argument that takes many

  // The bridge diagnostics' values.
  struct Diagnostic {
    std::uint32_t address = 0;        // sensor, eeprom, serial, block: the first address
    std::uint32_t count = 1;          // sensor read, eeprom read and dump: how many bytes
    std::uint32_t value = 0;          // sensor write (16 bits), serial write, channel write
    std::uint8_t device = 0;          // serial: the device byte
    std::uint8_t channel = 0;         // channel read: register 1 to 3; channel write: the command byte
    std::uint8_t p1 = 0, p2 = 0;      // channel
    std::vector<std::uint8_t> bytes;  // eeprom write, block write
    std::string file;                 // eeprom dump
    bool setup = false;               // block write: the long-block setup adds 0x810E := 0x04
  } diagnostic;
};

// A listed camera as the tool names it in every line and object.
struct Camera {
  std::uint32_t position = 0;
  std::string name;
  std::string path;  // the node on Linux (/dev/video2), the device path on Windows; empty when unknown
};

// Runs one parsed command line; returns the exit code.
int RunCommand(const Options& options);

}  // namespace harrowlens
