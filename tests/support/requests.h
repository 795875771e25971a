// The simulated platform's call log, decoded into extension-unit requests and register accesses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace hltest {

enum class Set { Primary, Alternate, Other };

struct Request {
  Set set;
  std::uint32_t selector, flags, node, reserved, headerLength;
  bool lengthQuery;                  // no data block, length 0
  std::vector<std::uint8_t> data;    // the block as sent
  std::uint32_t dataLength;
  platform::Hresult status;
};

// Every KsProperty call so far, in order.
std::vector<Request> Requests();

// Bridge register accesses seen on control 4, in order: a read is its SET of a read command,
// a write its SET of a write command.
struct RegAccess {
  bool write;
  std::uint16_t address;
  std::uint8_t value;
  bool operator==(const RegAccess&) const = default;
};
std::vector<RegAccess> RegAccesses();
std::vector<RegAccess> RegWrites();

// Shorthands for expected sequences.
inline RegAccess Rd(std::uint16_t address) { return {false, address, 0}; }
inline RegAccess Wr(std::uint16_t address, std::uint8_t value) { return {true, address, value}; }

std::string AccessText(const RegAccess& a);
void PrintTo(const RegAccess& a, std::ostream* os);

}  // namespace hltest
